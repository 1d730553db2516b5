/*
 * Carries out the disk file operations with the Windows C runtime's descriptors. Names are held as
 * UTF-8 and converted to UTF-16 for each call that takes one, while messages keep the UTF-8 form.
 * Once a file is open, its reads, writes and syncs use only the descriptor.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/disk_files.h"
#include "platform/system_files.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// One request is limited to what an unsigned int counts.
unsigned requestSize(std::size_t size) {
  // The runtime returns counts as int, so a larger request could not be reported. A span of
  // 3,000,000,000 bytes is cut to 2,147,483,647; writeAll() sends the remaining 852,516,353 in a
  // later request.
  return static_cast<unsigned>(size < INT_MAX ? size : INT_MAX);
}

}  // namespace

void closeQuietly(int descriptor) { ::_close(descriptor); }

long writeOnce(int descriptor, std::span<const std::uint8_t> bytes) {
  return ::_write(descriptor, bytes.data(), requestSize(bytes.size()));
}

Result<InputFile> InputFile::open(std::string name) {
  // Without _O_BINARY the runtime would turn "\r\n" into "\n" and take a Ctrl-Z byte for the end
  // of the file. _O_NOINHERIT keeps child processes from getting the descriptor.
  int descriptor = ::_wopen(utf8ToWide(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) return fileFailure("open", name, errno);
  return InputFile(OpenDescriptor(descriptor, std::move(name)));
}

Result<std::uint64_t> InputFile::size() {
  struct _stat64 status;
  if (::_fstat64(file_.get(), &status) != 0) return fileFailure("stat", file_.name(), errno);
  return static_cast<std::uint64_t>(status.st_size);
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  int count = ::_read(file_.get(), buffer.data(), requestSize(buffer.size()));
  if (count < 0) return fileFailure("read", file_.name(), errno);
  // The count may be below the buffer's size, also because requestSize() cut the request; only 0
  // means end of file.
  return static_cast<std::size_t>(count);
}

Result<OutputFile> OutputFile::createNew(std::string name) {
  // _O_EXCL with _O_CREAT refuses every existing name.
  int descriptor =
      ::_wopen(utf8ToWide(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return fileFailure("open", name, errno);
  return OutputFile(OpenDescriptor(descriptor, std::move(name)));
}

std::optional<Failure> OutputFile::flushToDisk() {
  if (::_commit(file_.get()) != 0) return fileFailure("sync", file_.name(), errno);
  return std::nullopt;
}

std::optional<Failure> OutputFile::close() {
  // The descriptor is given up first, so that the destructor cannot close it a second time after a
  // failed close.
  int descriptor = file_.take();
  if (::_close(descriptor) != 0) return fileFailure("close", file_.name(), errno);
  return std::nullopt;
}

std::optional<Failure> removeDiskFile(const std::string& name) {
  if (::_wunlink(utf8ToWide(name).c_str()) != 0) return fileFailure("remove", name, errno);
  return std::nullopt;
}

bool diskNameExists(const std::string& name) {
  // The attributes are those of the name itself, so folders count, and so does a link whose target
  // is gone.
  return ::GetFileAttributesW(utf8ToWide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
