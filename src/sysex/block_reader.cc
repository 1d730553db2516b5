#include "sysex/block_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace sysex {
namespace {

platform::Failure badStartByte() {
  return {platform::Channel::standardError, "Not start of SysEx Program Data\n"};
}

// Unlike every other error, this one goes to standard output.
platform::Failure foreignIdentity() {
  return {platform::Channel::standardOutput, "ERROR: Not Prophet X/XL SysEx Program Data.\n"};
}

// `present` counts from the start byte, so a block cut right after its identity reports 4.
platform::Failure programCutShort(std::size_t present) {
  return {platform::Channel::standardError, "ERROR: Program Data block cut short after " +
                                                std::to_string(present) + " of " +
                                                std::to_string(kBlockLength) + " bytes.\n"};
}

platform::Failure editBufferCutShort(std::size_t present) {
  return {platform::Channel::standardError, "ERROR: Edit Buffer Data block cut short after " +
                                                std::to_string(present) + " of " +
                                                std::to_string(kEditBufferLength) + " bytes.\n"};
}

// No total is given, because the length of such a message is known only once its end byte is
// found.
platform::Failure otherMessageCutShort(std::size_t present) {
  return {platform::Channel::standardError,
          "ERROR: SysEx message cut short after " + std::to_string(present) + " bytes.\n"};
}

platform::Failure otherMessageTooLong() {
  return {platform::Channel::standardError,
          "ERROR: SysEx message longer than " + std::to_string(kOtherMessageMaximum) + " bytes.\n"};
}

// True when a byte of `bytes` has its top bit set. Packed data almost never does, so the
// bytes are looked at 64 at a time, a word of eight for each of eight lanes the compiler can
// keep in vector registers (eight lanes ran at 1.3 times the speed of four); only a block
// where this holds is searched byte by byte.
bool holdsStatusByte(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLanes = 8;
  constexpr std::size_t kStride = kLanes * sizeof(std::uint64_t);
  std::array<std::uint64_t, kLanes> seen = {};
  const std::uint8_t* next = bytes.data();
  const std::uint8_t* end = next + bytes.size();
  for (; end - next >= static_cast<std::ptrdiff_t>(kStride); next += kStride) {
    std::array<std::uint64_t, kLanes> words;
    std::memcpy(words.data(), next, kStride);
    for (std::size_t lane = 0; lane < kLanes; ++lane) seen[lane] |= words[lane];
  }
  std::uint64_t all = 0;
  for (std::uint64_t lane : seen) all |= lane;
  for (; next != end; ++next) all |= *next;
  return (all & 0x8080808080808080) != 0;
}

// The last group holds fewer than seven data bytes; the writer leaves the flag bits that
// stand for no byte clear, and a packed form that sets one is not the writer's own.
bool lastFlagIsClean(std::span<const std::uint8_t> packed) {
  constexpr std::size_t kLastGroupData = kPayloadLength % kGroupData;
  static_assert(kLastGroupData != 0 && kPackedLength % kGroupLength == kLastGroupData + 1);
  constexpr unsigned kUnusedBits = 0x7Fu & ~((1u << kLastGroupData) - 1);
  return (packed[kPackedLength - kLastGroupData - 1] & kUnusedBits) == 0;
}

// Where a program or edit buffer was cut, if it was: an F0 (the next message's start) or an
// F7 (an end) among the bytes that come before its two end bytes, which hold a status byte.
// `inside` starts at the message's byte `offset`; the result counts the bytes the message holds,
// its F7 counted.
std::optional<std::size_t> cutAt(std::span<const std::uint8_t> inside, std::size_t offset) {
  // Zeros that stand in for missing bytes do not match, so a message cut by the end of the file
  // gives no result here and is left to the caller's length check.
  auto status = std::find_if(inside.begin(), inside.end(), [](std::uint8_t byte) {
    return byte == kStartByte || byte == kEndByte;
  });
  if (status == inside.end()) return std::nullopt;
  // With offset 4, an F7 at index 0 gives 5, since it belongs to the cut message; an F0 at index 1
  // also gives 5, since it belongs to the next one.
  std::size_t position = offset + static_cast<std::size_t>(status - inside.begin());
  return *status == kEndByte ? position + 1 : position;
}

}  // namespace

// The reader keeps a reference, so `file` must outlive it. chunk_ is built from chunkStorage_,
// which therefore has to stay declared before it. Both marks start at 0, so the first read
// refills.
BlockReader::BlockReader(platform::Input& file)
    : file_(file),
      chunkStorage_(new std::uint8_t[kChunkLength]),  // filled by each read before use
      chunk_(chunkStorage_.get(), kChunkLength) {}

// Call this only when chunkStart_ equals chunkEnd_, as unread bytes would be overwritten. A failed
// read leaves the marks as they were.
platform::Result<std::size_t> BlockReader::refill() {
  platform::Result<std::size_t> count = file_.read(chunk_);
  if (!count.ok()) return count.failure();
  // Must come before chunkEnd_ is replaced. position() stays the same across a refill: after a
  // full first chunk, 0 + 65536 becomes 65536 + 0.
  handedOutBefore_ += chunkEnd_;
  chunkStart_ = 0;
  chunkEnd_ = count.value();
  return count.value();
}

platform::Result<BytesRead> BlockReader::readNextBytes(std::span<std::uint8_t> into) {
  BytesRead result;
  while (result.arrived < into.size()) {
    if (chunkStart_ == chunkEnd_) {
      platform::Result<std::size_t> count = refill();
      if (!count.ok()) return count.failure();
      // The end shows only when more bytes are wanted: a request that takes exactly the last bytes
      // leaves endOfFile false.
      if (count.value() == 0) {
        result.endOfFile = true;
        break;
      }
    }
    std::size_t count = std::min(chunkEnd_ - chunkStart_, into.size() - result.arrived);
    std::copy_n(chunk_.begin() + static_cast<std::ptrdiff_t>(chunkStart_), count,
                into.begin() + static_cast<std::ptrdiff_t>(result.arrived));
    chunkStart_ += count;
    result.arrived += count;
  }
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(result.arrived), into.end(), 0);
  return result;
}

platform::Result<BytesRead> BlockReader::viewNextBytes(std::span<std::uint8_t> spare,
                                                       std::span<const std::uint8_t>& view) {
  // After 13 blocks (60970 bytes) of a full 65536-byte chunk, 4566 bytes are left. The next
  // block's first 6 leave 4560, fewer than the 4684 wanted, so that block is gathered in `spare`,
  // its last 124 bytes coming from the next chunk.
  if (chunkEnd_ - chunkStart_ >= spare.size()) {
    view = chunk_.subspan(chunkStart_, spare.size());
    // Moving the mark does not touch the bytes, so `view` stays valid until the next refill.
    chunkStart_ += spare.size();
    return BytesRead{spare.size(), false};
  }
  view = spare;
  return readNextBytes(spare);
}

platform::Result<BytesRead> BlockReader::readNextBytesAsInts(std::span<std::uint8_t> into) {
  return readNextBytes(into);
}

platform::Result<bool> BlockReader::readNextMessage(Message& message, Decoding decoding) {
  message.packed = {};
  std::uint8_t start = 0;
  platform::Result<BytesRead> startRead = readNextBytesAsInts({&start, 1});
  if (!startRead.ok()) return startRead.failure();
  if (startRead.value().endOfFile) return false;
  if (start != kStartByte) return badStartByte();

  std::array<std::uint8_t, kIdentityLength> identityBytes;
  platform::Result<BytesRead> identityRead = readNextBytes(identityBytes);
  if (!identityRead.ok()) return identityRead.failure();
  // The zeros of a cut identity would pass for a message of type 0x00.
  if (identityRead.value().arrived < kIdentityLength) return foreignIdentity();
  SysExHdrDevice identity = identityFromBytes(identityBytes);
  if (!isProphetMessage(identity)) return foreignIdentity();

  message.block.header = SysExHdr{identity, 0, 0};
  switch (identity.Type_id) {
    case kProgramDataType:
      message.kind = MessageKind::program;
      return readProgram(message, decoding);
    case kEditBufferType:
      message.kind = MessageKind::editBuffer;
      return readEditBuffer(message, decoding);
    default:
      message.kind = MessageKind::other;
      message.bytes.assign({start, identity.Manufacturer_id, identity.Device_id, identity.Type_id});
      return readOtherMessage(message.bytes);
  }
}

platform::Result<bool> BlockReader::readProgram(Message& message, Decoding decoding) {
  std::span<const std::uint8_t> body;
  platform::Result<BytesRead> bodyRead = viewNextBytes(spare_, body);
  if (!bodyRead.ok()) return bodyRead.failure();
  // A message cut inside, with the next one right behind it, would make up a program from
  // the two; zeros in place of missing bytes would too. Only the end bytes may lack.
  const bool clean = !holdsStatusByte(body);
  if (std::optional<std::size_t> cut = clean ? std::nullopt : cutAt(body, kIntroductionLength)) {
    return programCutShort(*cut);
  }
  std::size_t present = kIntroductionLength + bodyRead.value().arrived;
  if (present < kProgramBytesLength) return programCutShort(present);
  message.block.header.Bank_id = body[0];
  message.block.header.Prgm_id = body[1];
  decode(body.subspan(kLocationLength), clean && decoding == Decoding::namesAndReferences, message);
  return skipEndBytes(message);
}

platform::Result<bool> BlockReader::readEditBuffer(Message& message, Decoding decoding) {
  std::span<const std::uint8_t> body;
  platform::Result<BytesRead> bodyRead =
      viewNextBytes(std::span(spare_).first(kPackedLength), body);
  if (!bodyRead.ok()) return bodyRead.failure();
  const bool clean = !holdsStatusByte(body);
  if (std::optional<std::size_t> cut = clean ? std::nullopt : cutAt(body, kIntroductionLength)) {
    return editBufferCutShort(*cut);
  }
  std::size_t present = kIntroductionLength + bodyRead.value().arrived;
  if (present < kEditBufferBytesLength) return editBufferCutShort(present);
  decode(body, clean && decoding == Decoding::namesAndReferences, message);
  return skipEndBytes(message);
}

// A clean packed form is the one the writer makes: only what the run reads and changes
// needs decoding, and the rest is copied as it stands.
void BlockReader::decode(std::span<const std::uint8_t> packed, bool onlyNamesAndReferences,
                         Message& message) {
  Payload& payload = message.block.payload;
  if (!onlyNamesAndReferences || !lastFlagIsClean(packed)) {
    unpackInto(packed, payload);
    return;
  }
  for (std::size_t index = 0; index < kNamesAndReferencesGroups.count; ++index) {
    const std::size_t group = kNamesAndReferencesGroups.groups[index];
    unpackGroup(packed.subspan(group * kGroupLength).first<kGroupLength>(),
                std::span(payload).subspan(group * kGroupData).first<kGroupData>());
  }
  message.packed = packed;
}

// The next read overwrites the read buffer: packed bytes viewed there move to spare_ first.
void BlockReader::keepPackedBytes(Message& message) {
  // std::less: a pointer into spare_ and one into chunk_ are of two objects.
  const std::less<const std::uint8_t*> before;
  if (message.packed.empty() || before(message.packed.data(), chunk_.data()) ||
      !before(message.packed.data(), chunk_.data() + chunk_.size())) {
    return;
  }
  std::memcpy(spare_.data(), message.packed.data(), message.packed.size());
  message.packed = std::span(spare_).first(message.packed.size());
}

// The two end bytes are taken whatever they hold, but an F0 among them is the next
// message's start: the program before it lacks its end bytes, as one at the end of the
// file may, and the next message is read from that F0.
platform::Result<bool> BlockReader::skipEndBytes(Message& message) {
  for (std::size_t taken = 0; taken < kEndLength; ++taken) {
    if (chunkStart_ == chunkEnd_) {
      keepPackedBytes(message);
      platform::Result<std::size_t> count = refill();
      if (!count.ok()) return count.failure();
      if (count.value() == 0) break;
    }
    if (chunk_[chunkStart_] == kStartByte) break;
    ++chunkStart_;
  }
  return true;
}

// The message runs to its first status byte, which must be the end byte. Byte 65,537 is
// refused whatever it is, so `bytes` never holds more than kOtherMessageMaximum.
platform::Result<bool> BlockReader::readOtherMessage(std::vector<std::uint8_t>& bytes) {
  for (;;) {
    if (chunkStart_ == chunkEnd_) {
      platform::Result<std::size_t> count = refill();
      if (!count.ok()) return count.failure();
      if (count.value() == 0) return otherMessageCutShort(bytes.size());
    }
    auto first = chunk_.begin() + static_cast<std::ptrdiff_t>(chunkStart_);
    auto last = chunk_.begin() + static_cast<std::ptrdiff_t>(chunkEnd_);
    auto status =
        std::find_if(first, last, [](std::uint8_t byte) { return byte >= kFirstStatusByte; });
    // Cannot wrap below zero: `bytes` starts with 4 bytes and the checks below keep it at 65536 or
    // less.
    std::size_t room = kOtherMessageMaximum - bytes.size();
    if (static_cast<std::size_t>(status - first) > room) return otherMessageTooLong();
    bytes.insert(bytes.end(), first, status);
    chunkStart_ += static_cast<std::size_t>(status - first);
    // Must come before `*status` is read, since `last` is one past the bytes read. The message
    // goes on in the next chunk.
    if (status == last) continue;
    // The status byte would be number 65537, so even an F7 is too late here.
    if (bytes.size() == kOtherMessageMaximum) return otherMessageTooLong();
    // The foreign status byte is not counted: F0 01 30 5C 80 reports 4 bytes.
    if (*status != kEndByte) return otherMessageCutShort(bytes.size());
    bytes.push_back(kEndByte);
    // Steps past the end byte, so that the next call begins at the following start byte.
    ++chunkStart_;
    return true;
  }
}

}  // namespace sysex
