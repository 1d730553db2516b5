#pragma once

// The file layer's interfaces: where the run's files come from, and a file open for
// reading or created for writing. The disk's implementation is in disk_files.h, the
// page's and the tests' in memory_files.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/failure.h"
#include "platform/path_list.h"

namespace platform {

/// How much of a write reached the file, and why not all of it did.
struct WriteResult {
  std::size_t written = 0;
  std::optional<std::string> error;  // the file error text, or "short write"
};

/// A file open for reading, as the run sees it.
class Input {
 public:
  virtual ~Input() = default;
  /// The size in bytes; fails with "stat <name>: <message>".
  virtual Result<std::uint64_t> size() = 0;
  /// One read request for up to `buffer.size()` bytes; 0 bytes means end of file.
  /// Fails with "read <name>: <message>".
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

/// A file created for writing, as the run sees it.
class Output {
 public:
  virtual ~Output() = default;
  /// Hands all of `bytes` to the system, continuing after partial writes. Stops with the
  /// file error text ("write <name>: <message>") on a system error, or "short write"
  /// when the system accepts nothing without reporting an error.
  virtual WriteResult writeAll(std::span<const std::uint8_t> bytes) = 0;
  /// Waits until what was written is on the disk; fails with "sync <name>: <message>".
  virtual std::optional<Failure> flushToDisk() = 0;
  /// Closes the file; fails with "close <name>: <message>".
  virtual std::optional<Failure> close() = 0;
};

/// Where the run's files come from: the disk for the tool, memory for tests and fuzzing.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens `name` for reading; fails with "open <name>: <message>".
  virtual Result<std::unique_ptr<Input>> openForReading(std::string name) = 0;
  /// Creates `name` only if nothing of that name exists; fails with "open <name>: <message>".
  virtual Result<std::unique_ptr<Output>> createNew(std::string name) = 0;
  /// The files in the folder `root` and in its folders, at most `depth` folders down, by
  /// their paths relative to `root` with "/" between folders, in no particular order; a
  /// folder that holds nothing by its path and a "/". Fails with "open <folder>: <message>"
  /// for a folder that cannot be read.
  virtual Result<PathList> listFiles(const std::string& root, unsigned depth) = 0;
  /// Removes the file `name`, one this run created; fails with "remove <name>: <message>".
  virtual std::optional<Failure> remove(const std::string& name) = 0;
  /// True when something is named `name`: a file, a folder or a link, even a dangling one.
  virtual bool exists(const std::string& name) const = 0;
};

}  // namespace platform
