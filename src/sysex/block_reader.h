#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/failure.h"
#include "platform/file.h"
#include "sysex/block.h"

namespace sysex {

/// What a read of n bytes brought: the bytes that arrived, then zeros.
struct BytesRead {
  std::size_t arrived = 0;  // bytes that came from the file
  bool endOfFile = false;   // the file ended before all n bytes came
};

/// Reads the messages of a file, one pass from start to end.
///
/// The file is read in requests of a fixed size, much larger than a block, so a block
/// costs a fraction of a system call; memory stays at that one buffer (and one other
/// message of at most kOtherMessageMaximum bytes) whatever the size of the input.
class BlockReader {
 public:
  /// The size of one read request.
  static constexpr std::size_t kChunkLength = std::size_t{64} * 1024;

  explicit BlockReader(platform::Input& file);

  /// Fills `into` with the file's next bytes, reading until it is full, the file ends or
  /// a read fails; a pipe may deliver fewer bytes per request than asked for. What did
  /// not arrive is zero. Fails with the read's file error text.
  platform::Result<BytesRead> readNextBytes(std::span<std::uint8_t> into);

  /// readNextBytes for the start byte of a block, where the end of the file is the normal
  /// end of the input.
  platform::Result<BytesRead> readNextBytesAsInts(std::span<std::uint8_t> into);

  /// Reads the next message into `message`, decoding a program or edit buffer; false at
  /// the end of the input. A program's two end bytes are not examined, but an F0 among
  /// them starts the next message. Fails on a bad start byte, a foreign identity, a
  /// message cut short (by the end of the input, or by an F0 or F7 before a program's end
  /// bytes) or too long, or a read error.
  /// With Decoding::namesAndReferences, a program or edit buffer in the clean packed form
  /// is decoded only in part, and keeps a view of its packed bytes (Message::packed).
  platform::Result<bool> readNextMessage(Message& message, Decoding decoding = Decoding::whole);

  /// The bytes of the file that the messages read so far took: a whole message's
  /// length, or less for a program that lacks its end bytes (at the end of the file, or
  /// where the next message's F0 stands in their place).
  std::uint64_t position() const { return handedOutBefore_ + chunkStart_; }

 private:
  /// readNextBytes of `spare.size()` bytes, with the bytes in `view`: straight from the
  /// read buffer when they are all there (saving a copy), else gathered into `spare`.
  platform::Result<BytesRead> viewNextBytes(std::span<std::uint8_t> spare,
                                            std::span<const std::uint8_t>& view);
  /// Reads the next request's worth into the empty read buffer; 0 at the end of the file.
  platform::Result<std::size_t> refill();

  platform::Result<bool> readProgram(Message& message, Decoding decoding);
  platform::Result<bool> readEditBuffer(Message& message, Decoding decoding);
  /// Decodes the packed payload into `message`: all of it, or the groups of
  /// kNamesAndReferencesGroups with a view of `packed` kept.
  void decode(std::span<const std::uint8_t> packed, bool onlyNamesAndReferences, Message& message);
  /// Takes a program's end bytes, up to an F0 or the end of the file; always true.
  platform::Result<bool> skipEndBytes(Message& message);
  /// Moves the packed bytes that `message` views in the read buffer to spare_.
  void keepPackedBytes(Message& message);
  /// The rest of another message, after its introduction (already in `bytes`).
  platform::Result<bool> readOtherMessage(std::vector<std::uint8_t>& bytes);

  platform::Input& file_;
  // Left uninitialised: only what a read brought is ever looked at.
  std::unique_ptr<std::uint8_t[]> chunkStorage_;
  std::span<std::uint8_t> chunk_;
  std::size_t chunkStart_ = 0;         // the first byte not handed out yet
  std::size_t chunkEnd_ = 0;           // one past the last byte read into chunk_
  std::uint64_t handedOutBefore_ = 0;  // the file's bytes before those in chunk_
  // A program's bank, program and packed payload when they straddle two reads; a member,
  // so that Message::packed may point into it until the next read.
  std::array<std::uint8_t, kLocationLength + kPackedLength> spare_;
};

}  // namespace sysex
