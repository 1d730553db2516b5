#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file.h"

namespace platform {
namespace {

Failure systemFailure(std::string_view operation, std::string_view name, int error) {
  return fatal(fileErrorText(operation, name, std::strerror(error)));
}

void closeQuietly(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

}  // namespace

Result<InputFile> InputFile::open(std::string name) {
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return systemFailure("open", name, errno);
  return InputFile(descriptor, std::move(name));
}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    closeQuietly(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

InputFile::~InputFile() { closeQuietly(descriptor_); }

Result<std::uint64_t> InputFile::size() {
  struct stat status;
  if (::fstat(descriptor_, &status) != 0) return systemFailure("stat", name_, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return systemFailure("read", name_, errno);
  }
}

Result<OutputFile> OutputFile::createNew(std::string name) {
  // O_EXCL with O_CREAT refuses every existing name, symbolic links included, and
  // follows nothing; O_NOFOLLOW is not needed for that.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return systemFailure("open", name, errno);
  return OutputFile(descriptor, std::move(name));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    closeQuietly(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

OutputFile::~OutputFile() { closeQuietly(descriptor_); }

WriteResult OutputFile::writeAll(std::span<const std::uint8_t> bytes) {
  WriteResult result;
  while (result.written < bytes.size()) {
    std::span<const std::uint8_t> rest = bytes.subspan(result.written);
    ssize_t count = ::write(descriptor_, rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      result.error = fileErrorText("write", name_, std::strerror(errno));
      break;
    }
    if (count == 0) {
      result.error = "short write";
      break;
    }
    result.written += static_cast<std::size_t>(count);
  }
  return result;
}

std::optional<Failure> OutputFile::close() {
  int descriptor = std::exchange(descriptor_, -1);
  // A close interrupted by a signal leaves the descriptor state unspecified; retrying
  // could close someone else's descriptor, so EINTR is not retried.
  if (::close(descriptor) != 0) return systemFailure("close", name_, errno);
  return std::nullopt;
}

}  // namespace platform
