#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

/// Files in memory behind the file layer's interface: the page's file system, where the
/// browser hands over the bytes of a file, and the tests' and fuzz targets', which drive the
/// reader, the writer and the whole run without touching the disk. Names are
/// plain keys: no folders, links or permissions. Failures carry the same file error texts
/// as the disk's ("open out.syx: File exists").
class MemoryFileSystem final : public FileSystem {
 public:
  /// Fills `buffer` with the bytes of a file kept elsewhere, from `offset` on.
  using ReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

  /// Puts a file of that name in place, replacing any.
  void add(const std::string& name, std::vector<std::uint8_t> bytes);
  /// Puts a file of that name and size in place, replacing any, whose bytes stay where
  /// they are (the page's: in the browser's memory) and are read from there with `readAt`.
  void addElsewhere(const std::string& name, std::uint64_t size, ReadAt readAt);
  /// The bytes of a file, or none when there is no such file.
  const std::vector<std::uint8_t>* find(const std::string& name) const;
  /// Removes a file and hands over its bytes; none when there is no such file.
  std::optional<std::vector<std::uint8_t>> take(const std::string& name);
  /// Every file held here, by name: not the files kept elsewhere.
  const std::map<std::string, std::vector<std::uint8_t>>& files() const { return files_; }

  /// Each read request returns at most this many bytes, as a pipe may (0: no limit).
  std::size_t readPiece = 0;
  /// Writes fail with "File too large" once a file would grow beyond this many bytes, as
  /// under a file-size limit (none: no limit); the bytes up to the limit are kept.
  std::optional<std::size_t> sizeLimit;
  /// Room made for each file created before its first write, so that a large output is
  /// not copied again and again as it grows.
  std::size_t createdReserve = 0;
  /// Memory that the next file created starts in, its bytes cleared and its capacity kept:
  /// memory written before is faster to write than memory never touched.
  std::vector<std::uint8_t> createdRoom;

  Result<std::unique_ptr<Input>> openForReading(std::string name) override;
  Result<std::unique_ptr<Output>> createNew(std::string name) override;
  /// The names that start with `root` and "/", less that, with at most `depth` more "/";
  /// fails with "open <root>: No such file or directory" when there is none.
  Result<PathList> listFiles(const std::string& root, unsigned depth) override;
  std::optional<Failure> remove(const std::string& name) override;
  bool exists(const std::string& name) const override;

 private:
  struct Elsewhere {
    std::uint64_t size = 0;
    ReadAt readAt;
  };

  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::map<std::string, Elsewhere> elsewhere_;
};

}  // namespace platform
