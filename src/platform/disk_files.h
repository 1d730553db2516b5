#pragma once

// The file layer on the disk: POSIX's in file_posix.cc, Windows' in file_win32.cc.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path_list.h"

namespace platform {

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
  /// A folder deeper than `depth` is not entered, so that a link that leads back up ends
  /// the walk too.
  Result<PathList> listFiles(const std::string& root, unsigned depth) override;
  std::optional<Failure> remove(const std::string& name) override;
  bool exists(const std::string& name) const override;
};

}  // namespace platform
