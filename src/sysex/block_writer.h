#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file.h"
#include "sysex/block.h"

/// The output side of one message: writes until the first failure, then skips the rest.
struct errWriter {
  platform::Output& w;
  std::optional<std::string> err;  // the first write's file error text
  std::size_t nbytes = 0;          // bytes written so far

  void write(std::span<const std::uint8_t> bytes);
};

namespace sysex {

/// The number of bytes `message` takes on output: 4,690 for a program, 4,688 for an edit
/// buffer, its own length for another message.
std::size_t writtenLength(const Message& message);

/// Lays `message` out as it is written, into the first writtenLength(message) bytes of
/// `into`. A program or edit buffer gets the fixed start and identity, a program the
/// header's bank and program, then the packed payload and the end bytes 0x00 0xF7;
/// another message is copied as it is.
void layOut(const Message& message, std::span<std::uint8_t> into);

/// Writes messages to a file in batches: each message is laid out at the end of a buffer
/// of fixed size, and the buffer is handed to the system in one write when the next
/// message does not fit, or when flush() is called. A system call per batch instead of
/// per block is what brings the cost of a run close to that of a plain copy.
///
/// Nothing is on its way to the file until its batch has been written: callers report a
/// message only once written() has passed its end, and flush() before any final message.
class BatchWriter {
 public:
  /// The size of the first buffer; it holds the longest other message with room to spare.
  /// From 128 KiB on, the sanitizers' allocator maps a buffer afresh for every run, which
  /// slows the in-process fuzzing down: its inputs never fill this one.
  static constexpr std::size_t kBatchLength = std::size_t{112} * 1024;
  static_assert(kBatchLength >= kOtherMessageMaximum);
  /// Each time the buffer is written full it doubles, up to this size: a large file goes to
  /// the system in writes of 1 MiB, which cost a run of 94 MB a fifth less time than
  /// writes of 112 KiB (the file system's work for each write, 834 of them against 90).
  static constexpr std::size_t kLargestBatchLength = std::size_t{1024} * 1024;

  explicit BatchWriter(platform::Output& file);

  /// Adds `message` to the batch, writing the batch first when the message does not fit.
  /// Fails with the file error text of that write.
  std::optional<platform::Failure> write(const Message& message);

  /// Hands the batch to the system. Fails with the file error text of the write; the
  /// bytes that reached the file before the failure count in written().
  std::optional<platform::Failure> flush();

  /// The bytes handed to the system so far.
  std::uint64_t written() const { return written_; }
  /// The bytes given to write() so far: written() and the batch.
  std::uint64_t accepted() const { return written_ + batchEnd_; }

 private:
  platform::Output& file_;
  // Left uninitialised: only what has been laid out is ever written.
  std::unique_ptr<std::uint8_t[]> batchStorage_;
  std::span<std::uint8_t> batch_;
  /// Doubles the empty buffer, up to kLargestBatchLength.
  void grow();
  std::size_t batchEnd_ = 0;  // one past the last byte laid out in batch_
  std::uint64_t written_ = 0;
};

}  // namespace sysex
