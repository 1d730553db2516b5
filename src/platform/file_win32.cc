#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/file.h"
#include "platform/utf16.h"

namespace platform {
namespace {

Failure systemFailure(std::string_view operation, std::string_view name, int error) {
  return fatal(fileErrorText(operation, name, std::strerror(error)));
}

void closeQuietly(int descriptor) {
  if (descriptor >= 0) ::_close(descriptor);
}

// One request is limited to what an unsigned int counts.
unsigned requestSize(std::size_t size) {
  return static_cast<unsigned>(size < INT_MAX ? size : INT_MAX);
}

}  // namespace

Result<InputFile> InputFile::open(std::string name) {
  int descriptor = ::_wopen(utf8ToWide(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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
  struct _stat64 status;
  if (::_fstat64(descriptor_, &status) != 0) return systemFailure("stat", name_, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  int count = ::_read(descriptor_, buffer.data(), requestSize(buffer.size()));
  if (count < 0) return systemFailure("read", name_, errno);
  return static_cast<std::size_t>(count);
}

Result<OutputFile> OutputFile::createNew(std::string name) {
  // _O_EXCL with _O_CREAT refuses every existing name.
  int descriptor =
      ::_wopen(utf8ToWide(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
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
    int count = ::_write(descriptor_, rest.data(), requestSize(rest.size()));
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
  if (::_close(descriptor) != 0) return systemFailure("close", name_, errno);
  return std::nullopt;
}

}  // namespace platform
