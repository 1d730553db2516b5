/*
 * Carries out the disk file operations with POSIX calls. Opening yields an InputFile or OutputFile
 * that owns its descriptor, and reads, writes and syncs go through that descriptor. Calls that a
 * signal interrupts are repeated, except for closing, and other errors become failures that name
 * the operation and the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/disk_files.h"
#include "platform/system_files.h"

namespace platform {
void closeQuietly(int descriptor) { ::close(descriptor); }

long writeOnce(int descriptor, std::span<const std::uint8_t> bytes) {
  for (;;) {
    ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
    // A partial count, or 0, goes back as it is; the loop in writeAll() deals with both. On -1,
    // errno is still set for the caller.
    if (count >= 0 || errno != EINTR) return static_cast<long>(count);
  }
}

Result<InputFile> InputFile::open(std::string name) {
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  // `name` is moved only after this test, because the failure text needs it.
  if (descriptor < 0) return fileFailure("open", name, errno);
  return InputFile(OpenDescriptor(descriptor, std::move(name)));
}

Result<std::uint64_t> InputFile::size() {
  struct stat status;
  if (::fstat(file_.get(), &status) != 0) return fileFailure("stat", file_.name(), errno);
  return static_cast<std::uint64_t>(status.st_size);
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t count = ::read(file_.get(), buffer.data(), buffer.size());
    // Fewer bytes than asked for is no error, and 0 means end of file, so a caller that wants a
    // full buffer must ask again.
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fileFailure("read", file_.name(), errno);
  }
}

Result<OutputFile> OutputFile::createNew(std::string name) {
  // O_EXCL with O_CREAT refuses every existing name, symbolic links included, and
  // follows nothing; O_NOFOLLOW is not needed for that.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return fileFailure("open", name, errno);
  return OutputFile(OpenDescriptor(descriptor, std::move(name)));
}

std::optional<Failure> OutputFile::flushToDisk() {
  while (::fsync(file_.get()) != 0) {
    if (errno != EINTR) return fileFailure("sync", file_.name(), errno);
  }
  return std::nullopt;
}

std::optional<Failure> OutputFile::close() {
  // Taken before the close, so that the destructor does not close the same number again, even when
  // the close fails.
  int descriptor = file_.take();
  // A close interrupted by a signal leaves the descriptor state unspecified; retrying
  // could close someone else's descriptor, so EINTR is not retried.
  if (::close(descriptor) != 0) return fileFailure("close", file_.name(), errno);
  return std::nullopt;
}

std::optional<Failure> removeDiskFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) return fileFailure("remove", name, errno);
  return std::nullopt;
}

bool diskNameExists(const std::string& name) {
  struct stat status {};
  // lstat looks at a link itself, so a dangling one counts as existing, in line with what O_EXCL
  // refuses.
  return ::lstat(name.c_str(), &status) == 0;
}

}  // namespace platform
