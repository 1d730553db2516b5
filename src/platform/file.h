#pragma once

// The platform under the tool: files and folders (on disk, POSIX and Windows, and in
// memory for the page and the tests), the console's streams and the log channel, the
// command line's words and the local time. Everything above reaches the system here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace platform {

/// The fatal failure of a file operation, with its file error text: the operation, the file
/// name as typed, and the system's message for `error` (an errno value), e.g.
/// "open x.syx: No such file or directory".
Failure fileFailure(std::string_view operation, std::string_view name, int error);

/// An open file descriptor and the name it was opened by, as typed; the descriptor is
/// closed when this is destroyed, unless it was taken before.
class OpenDescriptor {
 public:
  OpenDescriptor(int descriptor, std::string name)
      : descriptor_(descriptor), name_(std::move(name)) {}
  OpenDescriptor(OpenDescriptor&& other) noexcept;
  OpenDescriptor& operator=(OpenDescriptor&& other) noexcept;
  ~OpenDescriptor();

  int get() const { return descriptor_; }
  /// Gives up the descriptor, for closing it with its result checked.
  int take();
  const std::string& name() const { return name_; }

 private:
  int descriptor_;
  std::string name_;
};

/// Closes a descriptor, ignoring the result; each system's file layer has one.
void closeQuietly(int descriptor);

/// One write request, repeated when a signal interrupts it: the count of bytes written,
/// or -1 with errno set. Each system's file layer has one.
long writeOnce(int descriptor, std::span<const std::uint8_t> bytes);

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

/// Paths under a folder, kept in one text: a walk of a library's hundred thousand files
/// makes no string for each.
class PathList {
 public:
  /// Adds "folder/name", or just `name` when `folder` is "".
  void add(std::string_view folder, std::string_view name);
  /// Adds `path` as it is.
  void add(std::string_view path) { add("", path); }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const;
  /// Every path, in the order added; valid while this list is neither changed nor gone.
  std::vector<std::string_view> views() const;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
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

/// "folder/name", or just "name" when `folder` is "" (the walk's root itself).
std::string joinedPath(const std::string& folder, const std::string& name);

/// Adds the files of `folder` (`relative` to the walk's root, "" for the root itself) to
/// `paths`, and those of its folders down to `depth` more; a folder that holds nothing as
/// its path and a "/". Each system's file layer has one.
std::optional<Failure> addFolderFiles(const std::string& folder, const std::string& relative,
                                      unsigned depth, PathList& paths);

/// listFiles() on the disk. A folder deeper than
/// `depth` is not entered, so that a link that leads back up ends the walk too.
Result<PathList> listDiskFiles(const std::string& root, unsigned depth);

/// remove() on the disk.
std::optional<Failure> removeDiskFile(const std::string& name);
bool diskNameExists(const std::string& name);

/// A file opened for reading; closed when destroyed.
class InputFile final : public Input {
 public:
  /// Opens `name` for reading; fails with "open <name>: <message>".
  static Result<InputFile> open(std::string name);

  Result<std::uint64_t> size() override;
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  explicit InputFile(OpenDescriptor file) : file_(std::move(file)) {}

  OpenDescriptor file_;
};

/// A file created for writing; closed when destroyed unless closed before.
class OutputFile final : public Output {
 public:
  /// Creates `name` with permission bits 0644 (less the process's umask), only if nothing
  /// of that name exists: an existing file, directory or symbolic link (even a dangling
  /// one) makes it fail, and nothing is followed or truncated. Fails with
  /// "open <name>: <message>".
  static Result<OutputFile> createNew(std::string name);

  WriteResult writeAll(std::span<const std::uint8_t> bytes) override;
  std::optional<Failure> flushToDisk() override;
  std::optional<Failure> close() override;

 private:
  explicit OutputFile(OpenDescriptor file) : file_(std::move(file)) {}

  OpenDescriptor file_;
};

/// The files on disk, through InputFile and OutputFile.
class DiskFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<Input>> openForReading(std::string name) override;
  Result<std::unique_ptr<Output>> createNew(std::string name) override;
  Result<PathList> listFiles(const std::string& root, unsigned depth) override {
    return listDiskFiles(root, depth);
  }
  std::optional<Failure> remove(const std::string& name) override { return removeDiskFile(name); }
  bool exists(const std::string& name) const override { return diskNameExists(name); }
};

}  // namespace platform
