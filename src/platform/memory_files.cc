/*
 * Keeps files as byte vectors in a map by name, next to a second map of files whose bytes are
 * fetched through a callback. Both kinds are read through one Input class that knows only a size
 * and a way to copy bytes from an offset. Created files are written straight into their map entry,
 * so what was written can be found there at once, without a flush or close. Open inputs and
 * outputs refer to that entry, so the file must stay in place while they are in use.
 */
#include "platform/memory_files.h"

#include <algorithm>
#include <cerrno>

#include "platform/system_files.h"

namespace platform {
namespace {

// A file read through `readAt`, at most `piece` bytes a request (0: no limit): a file held
// here as well as one kept elsewhere.
class MemoryInput final : public Input {
 public:
  MemoryInput(std::uint64_t size, MemoryFileSystem::ReadAt readAt, std::size_t piece)
      : size_(size), readAt_(std::move(readAt)), piece_(piece) {}

  Result<std::uint64_t> size() override { return size_; }

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    // With 10 bytes in all and the position at 8, a buffer of 4 gets 2; at position 10 the count
    // is 0, which tells the caller that the file has ended. The position never passes the size, so
    // the subtraction cannot wrap.
    std::uint64_t count = std::min<std::uint64_t>(buffer.size(), size_ - position_);
    if (piece_ > 0) count = std::min<std::uint64_t>(count, piece_);
    const auto length = static_cast<std::size_t>(count);
    // The callback is not called for an empty request, and it must fill the whole span it is
    // given, as it has no way to report a shorter count.
    if (length > 0) readAt_(position_, buffer.first(length));
    position_ += length;
    return length;
  }

 private:
  std::uint64_t size_;
  MemoryFileSystem::ReadAt readAt_;
  std::size_t piece_;
  std::uint64_t position_ = 0;
};

class MemoryOutput final : public Output {
 public:
  MemoryOutput(std::string name, std::vector<std::uint8_t>& bytes, std::optional<std::size_t> limit)
      : name_(std::move(name)), bytes_(bytes), limit_(limit) {}

  WriteResult writeAll(std::span<const std::uint8_t> bytes) override {
    WriteResult result;
    result.written = bytes.size();
    // With a limit of 10 and 8 bytes held, a write of 5 keeps 2 and reports the error. A write
    // that ends exactly at the limit succeeds.
    if (limit_ && bytes_.size() + bytes.size() > *limit_) {
      // The inner minimum keeps the unsigned subtraction from wrapping if the file already holds
      // more than the limit.
      result.written = *limit_ - std::min(*limit_, bytes_.size());
      result.error = fileFailure("write", name_, EFBIG).message;
    }
    bytes_.insert(bytes_.end(), bytes.begin(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(result.written));
    return result;
  }

  std::optional<Failure> flushToDisk() override { return std::nullopt; }
  std::optional<Failure> close() override { return std::nullopt; }

 private:
  std::string name_;
  // Refers to the vector in the file system's map. Adding other names does not move a map's
  // entries, but removing or taking this file ends the reference.
  std::vector<std::uint8_t>& bytes_;
  std::optional<std::size_t> limit_;
};

}  // namespace

void MemoryFileSystem::add(const std::string& name, std::vector<std::uint8_t> bytes) {
  // A name is in at most one of the two maps, so each way of adding a file first drops it from the
  // other.
  elsewhere_.erase(name);
  files_[name] = std::move(bytes);
}

void MemoryFileSystem::addElsewhere(const std::string& name, std::uint64_t size, ReadAt readAt) {
  files_.erase(name);
  elsewhere_[name] = {size, std::move(readAt)};
}

bool MemoryFileSystem::exists(const std::string& name) const {
  return files_.count(name) != 0 || elsewhere_.count(name) != 0;
}

// The pointer leads into the map and holds only until the file is removed or taken. A file kept
// elsewhere gives null, although exists() is true for it.
const std::vector<std::uint8_t>* MemoryFileSystem::find(const std::string& name) const {
  auto file = files_.find(name);
  return file == files_.end() ? nullptr : &file->second;
}

std::optional<std::vector<std::uint8_t>> MemoryFileSystem::take(const std::string& name) {
  auto file = files_.find(name);
  if (file == files_.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(file->second);
  files_.erase(file);
  return bytes;
}

Result<std::unique_ptr<Input>> MemoryFileSystem::openForReading(std::string name) {
  if (auto kept = elsewhere_.find(name); kept != elsewhere_.end()) {
    // The piece limit is copied into the input, so a later change of `readPiece` affects only
    // files opened after it.
    return std::unique_ptr<Input>(
        std::make_unique<MemoryInput>(kept->second.size, kept->second.readAt, readPiece));
  }
  auto file = files_.find(name);
  if (file == files_.end()) return fileFailure("open", name, ENOENT);
  const std::vector<std::uint8_t>& bytes = file->second;
  // The bytes are captured by reference, not copied, while the size is fixed at opening. The file
  // must therefore not be replaced by a shorter one while the input is read.
  auto readAt = [&bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
  };
  return std::unique_ptr<Input>(std::make_unique<MemoryInput>(bytes.size(), readAt, readPiece));
}

Result<std::unique_ptr<Output>> MemoryFileSystem::createNew(std::string name) {
  if (exists(name)) return fileFailure("open", name, EEXIST);
  std::vector<std::uint8_t>& bytes = files_[name];
  // The entry takes over the memory of `createdRoom`, which is then reset, so that one room serves
  // one file. clear() drops the old bytes but not the capacity, and reserve() allocates only if
  // that capacity is below `createdReserve`.
  bytes = std::move(createdRoom);
  createdRoom = {};
  bytes.clear();
  bytes.reserve(createdReserve);
  return std::unique_ptr<Output>(std::make_unique<MemoryOutput>(std::move(name), bytes, sizeLimit));
}

std::optional<Failure> MemoryFileSystem::remove(const std::string& name) {
  // Only files held here can be removed; the name of one kept elsewhere gives the same failure as
  // an unknown name.
  if (files_.erase(name) == 0) return fileFailure("remove", name, ENOENT);
  return std::nullopt;
}

Result<PathList> MemoryFileSystem::listFiles(const std::string& root, unsigned depth) {
  const std::string prefix = root + "/";
  PathList paths;
  auto take = [&](std::string_view name) {
    if (!name.starts_with(prefix)) return;
    const std::string_view path = name.substr(prefix.size());
    // The slashes left after the prefix count the folders: for root "lib", "lib/a/b.syx" leaves
    // "a/b.syx" with one slash, listed at depth 1 but not at 0.
    if (static_cast<unsigned>(std::count(path.begin(), path.end(), '/')) <= depth) paths.add(path);
  };
  for (const auto& [name, bytes] : files_) take(name);
  for (const auto& [name, kept] : elsewhere_) take(name);
  // With no folders of its own, the map cannot tell an empty folder from a missing one, so a root
  // without matching names fails, also when its files all lie too deep.
  if (paths.empty()) return fileFailure("open", root, ENOENT);
  return paths;
}

}  // namespace platform
