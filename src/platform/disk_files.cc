/*
 * Holds what the disk's file layer shares between systems: descriptor ownership, the write loop,
 * and a file system that hands out files as Input and Output. System calls are reached through
 * functions such as writeOnce and closeQuietly. A descriptor has one owner at a time, and a
 * negative number means that none is held.
 */
#include "platform/disk_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system_files.h"

namespace platform {

// For example, "open", "a.syx" and ENOENT give "open a.syx: " and the system's message for that
// error.
Failure fileFailure(std::string_view operation, std::string_view name, int error) {
  std::string text(operation);
  text.append(" ").append(name).append(": ").append(std::strerror(error));
  return fatal(std::move(text));
}

OpenDescriptor::OpenDescriptor(OpenDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)) {}

OpenDescriptor& OpenDescriptor::operator=(OpenDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before it is overwritten, or it would leak; the
    // self-assignment test keeps it from being closed and then kept.
    if (descriptor_ >= 0) closeQuietly(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

OpenDescriptor::~OpenDescriptor() {
  if (descriptor_ >= 0) closeQuietly(descriptor_);
}

std::string joinedPath(const std::string& folder, const std::string& name) {
  // The root's relative path is empty, so its entry "a" stays "a" and does not become "/a".
  if (folder.empty()) return name;
  std::string path = folder;
  path += '/';
  path += name;
  return path;
}

Result<PathList> listDiskFiles(const std::string& root, unsigned depth) {
  PathList paths;
  if (std::optional<Failure> failure = addFolderFiles(root, "", depth, paths)) return *failure;
  return paths;
}

// Afterwards get() returns -1 and the destructor closes nothing.
int OpenDescriptor::take() { return std::exchange(descriptor_, -1); }

WriteResult OutputFile::writeAll(std::span<const std::uint8_t> bytes) {
  WriteResult result;
  while (result.written < bytes.size()) {
    // Each turn goes on behind what was accepted: of 10 bytes with 4 taken, the next request
    // starts at offset 4 with 6 left.
    long count = writeOnce(file_.get(), bytes.subspan(result.written));
    if (count < 0) {
      result.error = fileFailure("write", file_.name(), errno).message;
      break;
    }
    // Without this stop, a request that accepts nothing would repeat forever.
    if (count == 0) {
      result.error = "short write";
      break;
    }
    result.written += static_cast<std::size_t>(count);
  }
  return result;
}

Result<std::unique_ptr<Input>> DiskFileSystem::openForReading(std::string name) {
  Result<InputFile> file = InputFile::open(std::move(name));
  if (!file.ok()) return file.failure();
  return std::unique_ptr<Input>(std::make_unique<InputFile>(std::move(file.value())));
}

Result<std::unique_ptr<Output>> DiskFileSystem::createNew(std::string name) {
  Result<OutputFile> file = OutputFile::createNew(std::move(name));
  if (!file.ok()) return file.failure();
  return std::unique_ptr<Output>(std::make_unique<OutputFile>(std::move(file.value())));
}

Result<PathList> DiskFileSystem::listFiles(const std::string& root, unsigned depth) {
  return listDiskFiles(root, depth);
}

std::optional<Failure> DiskFileSystem::remove(const std::string& name) {
  return removeDiskFile(name);
}

bool DiskFileSystem::exists(const std::string& name) const { return diskNameExists(name); }

}  // namespace platform
