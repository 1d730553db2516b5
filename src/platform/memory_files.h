#pragma once

#include <cstddef>
#include <cstdint>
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
  /// Puts a file of that name in place, replacing any.
  void add(const std::string& name, std::vector<std::uint8_t> bytes);
  /// The bytes of a file, or none when there is no such file.
  const std::vector<std::uint8_t>* find(const std::string& name) const;
  /// Removes a file and hands over its bytes; none when there is no such file.
  std::optional<std::vector<std::uint8_t>> take(const std::string& name);
  /// Every file, by name.
  const std::map<std::string, std::vector<std::uint8_t>>& files() const { return files_; }

  /// Each read request returns at most this many bytes, as a pipe may (0: no limit).
  std::size_t readPiece = 0;
  /// Writes fail with "File too large" once a file would grow beyond this many bytes, as
  /// under a file-size limit (none: no limit); the bytes up to the limit are kept.
  std::optional<std::size_t> sizeLimit;
  /// Room made for each file created before its first write, so that a large output is
  /// not copied again and again as it grows.
  std::size_t createdReserve = 0;

  Result<std::unique_ptr<Input>> openForReading(std::string name) override;
  Result<std::unique_ptr<Output>> createNew(std::string name) override;

 private:
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

}  // namespace platform
