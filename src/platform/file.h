#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

/// A file opened for reading; closed when destroyed.
class InputFile {
 public:
  /// Opens `name` for reading; fails with "open <name>: <message>".
  static Result<InputFile> open(std::string name);

  /// The size in bytes; fails with "stat <name>: <message>".
  Result<std::uint64_t> size();

  /// One read request for up to `buffer.size()` bytes; 0 bytes means end of file.
  /// Fails with "read <name>: <message>".
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  explicit InputFile(OpenDescriptor file) : file_(std::move(file)) {}

  OpenDescriptor file_;
};

/// How much of a write reached the file, and why not all of it did.
struct WriteResult {
  std::size_t written = 0;
  std::optional<std::string> error;  // the file error text, or "short write"
};

/// A file created for writing; closed when destroyed unless closed before.
class OutputFile {
 public:
  /// Creates `name` with permission bits 0644 (less the process's umask), only if nothing
  /// of that name exists: an existing file, directory or symbolic link (even a dangling
  /// one) makes it fail, and nothing is followed or truncated. Fails with
  /// "open <name>: <message>".
  static Result<OutputFile> createNew(std::string name);

  /// Hands all of `bytes` to the system, continuing after partial writes. Stops with the
  /// file error text ("write <name>: <message>") on a system error, or "short write"
  /// when the system accepts nothing without reporting an error.
  WriteResult writeAll(std::span<const std::uint8_t> bytes);

  /// Closes the file; fails with "close <name>: <message>".
  std::optional<Failure> close();

 private:
  explicit OutputFile(OpenDescriptor file) : file_(std::move(file)) {}

  OpenDescriptor file_;
};

}  // namespace platform
