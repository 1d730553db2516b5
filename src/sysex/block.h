#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sysex/codec.h"

// The layout of the Prophet X/XL messages that sgrenum reads, and the places inside a
// program's decoded payload that it reads and changes. Files are these messages back to
// back, with nothing between them: mostly Program Data blocks, sometimes an Edit Buffer
// Data block (the current program) and other messages of the instrument (playlists,
// global settings), which are kept as they are.

/// The identity bytes that follow the start byte.
struct SysExHdrDevice {
  std::uint8_t Manufacturer_id;  // 0x01
  std::uint8_t Device_id;        // 0x30: Prophet X and XL
  std::uint8_t Type_id;          // 0x02: Program Data, 0x03: Edit Buffer Data, ...
};

/// The five bytes after the start byte: identity, then where the program is stored.
struct SysExHdr {
  SysExHdrDevice Device;
  std::uint8_t Bank_id;
  std::uint8_t Prgm_id;
};
static_assert(sizeof(SysExHdr) == 5, "the header is five bytes in the file");

namespace sysex {

inline constexpr std::uint8_t kStartByte = 0xF0;
inline constexpr std::uint8_t kEndByte = 0xF7;
inline constexpr SysExHdrDevice kProphetProgramData = {0x01, 0x30, 0x02};
inline constexpr std::uint8_t kProgramDataType = kProphetProgramData.Type_id;
inline constexpr std::uint8_t kEditBufferType = 0x03;
/// Any byte from 0x80 up is a status byte; inside a message only the closing 0xF7 may be one.
inline constexpr std::uint8_t kFirstStatusByte = 0x80;

inline constexpr std::size_t kIdentityLength = sizeof(SysExHdrDevice);
/// The start byte and the identity: what every message of the instrument begins with.
inline constexpr std::size_t kIntroductionLength = 1 + kIdentityLength;

inline constexpr std::size_t kHeaderLength = sizeof(SysExHdr);
/// A program block holds its bank and program after the identity; an edit buffer does not.
inline constexpr std::size_t kLocationLength = kHeaderLength - kIdentityLength;
inline constexpr std::size_t kPayloadLength = 4096;  // layer A, then layer B
inline constexpr std::size_t kPackedLength = packedLength(kPayloadLength);
static_assert(kPackedLength == 4682);
inline constexpr std::size_t kEndLength = 2;  // 0x00 0xF7 on writing, not examined on reading
/// What follows the header: the packed payload and the end bytes.
inline constexpr std::size_t kRestLength = kPackedLength + kEndLength;
inline constexpr std::size_t kBlockLength = 1 + kHeaderLength + kRestLength;
static_assert(kBlockLength == 4690);
/// A block whose end bytes alone are missing still holds a whole program.
inline constexpr std::size_t kProgramBytesLength = kBlockLength - kEndLength;

/// An edit buffer is a program block without the bank and program bytes.
inline constexpr std::size_t kEditBufferLength = kIntroductionLength + kRestLength;
static_assert(kEditBufferLength == 4688);
inline constexpr std::size_t kEditBufferBytesLength = kEditBufferLength - kEndLength;

/// The longest other message kept, 0xF0 to 0xF7; a longer one is refused, so that memory
/// stays bounded whatever the input holds.
inline constexpr std::size_t kOtherMessageMaximum = 65536;

/// The first bytes of every block written: the start byte and the identity, fixed rather
/// than copied from the input (whose identity was checked to be the same).
inline constexpr std::array<std::uint8_t, kIntroductionLength> kBlockIntroduction = {
    kStartByte, kProphetProgramData.Manufacturer_id, kProphetProgramData.Device_id,
    kProgramDataType};
inline constexpr std::array<std::uint8_t, kIntroductionLength> kEditBufferIntroduction = {
    kStartByte, kProphetProgramData.Manufacturer_id, kProphetProgramData.Device_id,
    kEditBufferType};
inline constexpr std::array<std::uint8_t, kEndLength> kBlockEnding = {0x00, kEndByte};

/// Both layers share one layout; layer B starts half-way through the payload.
inline constexpr std::size_t kLayerLength = kPayloadLength / 2;
inline constexpr std::size_t kLayerAStart = 0;
inline constexpr std::size_t kLayerBStart = kLayerLength;
/// Offsets within a layer of its two sample-group references.
inline constexpr std::size_t kFirstReference = 34;
inline constexpr std::size_t kSecondReference = 99;
/// A sample reference is three bytes: the group, then the instrument's number inside its
/// category (0-99), then the category (0-16).
inline constexpr std::size_t kInstrumentNumberAfterGroup = 1;
inline constexpr std::size_t kCategoryAfterGroup = 2;
/// Offset within a layer of the name shown in the report, and its length.
inline constexpr std::size_t kLayerNameOffset = 418;
inline constexpr std::size_t kLayerNameLength = 20;

using Payload = std::array<std::uint8_t, kPayloadLength>;

/// Payload bytes per packed group, and the group's length with its flag byte.
inline constexpr std::size_t kGroupData = 7;
inline constexpr std::size_t kGroupLength = kGroupData + 1;

/// The packed groups that hold what a run and a listing read and change: each layer's two
/// references (group, number and category) and its name. In file order.
struct GroupList {
  std::array<std::size_t, 32> groups{};
  std::size_t count = 0;
};
constexpr GroupList namesAndReferencesGroups() {
  GroupList list;
  for (std::size_t layer : {kLayerAStart, kLayerBStart}) {
    const std::array<std::array<std::size_t, 2>, 3> spans = {{
        {layer + kFirstReference, layer + kFirstReference + kCategoryAfterGroup},
        {layer + kSecondReference, layer + kSecondReference + kCategoryAfterGroup},
        {layer + kLayerNameOffset, layer + kLayerNameOffset + kLayerNameLength - 1},
    }};
    for (const auto& span : spans) {
      for (std::size_t group = span[0] / kGroupData; group <= span[1] / kGroupData; ++group) {
        if (list.count == 0 || list.groups[list.count - 1] < group)
          list.groups[list.count++] = group;
      }
    }
  }
  return list;
}
inline constexpr GroupList kNamesAndReferencesGroups = namesAndReferencesGroups();
static_assert(kNamesAndReferencesGroups.count == 14);

/// How much of a program's payload a read decodes.
enum class Decoding {
  whole,               // every byte
  namesAndReferences,  // the groups of kNamesAndReferencesGroups, when the packed form is the
                       // writer's own
};

/// One program as read from a file: its header and decoded payload. An edit buffer has
/// no bank and program bytes; they read as zero.
struct Block {
  SysExHdr header;
  Payload payload;
};

/// The kinds of message in a file, told apart by their `Type_id`.
enum class MessageKind {
  program,     // Program Data: a stored program, renumbered
  editBuffer,  // Edit Buffer Data: the program being edited, renumbered
  other,       // any other message of the instrument, kept byte for byte
};

/// One message as read from a file.
struct Message {
  MessageKind kind = MessageKind::program;
  Block block{};                    // a program or edit buffer
  std::vector<std::uint8_t> bytes;  // another message: all of it, 0xF0 to 0xF7
  /// A program or edit buffer read with Decoding::namesAndReferences whose packed payload
  /// is in the writer's own form (no byte of 0x80 or above, no flag bit set for a byte the
  /// last group does not hold): those bytes as read, valid until the next read.
  /// Only the groups of kNamesAndReferencesGroups are decoded into `block.payload` then,
  /// and the writer copies these bytes and packs those groups again. Empty otherwise.
  std::span<const std::uint8_t> packed = {};

  bool isPreset() const { return kind != MessageKind::other; }
};

/// The identity as the bytes come in the file.
inline SysExHdrDevice identityFromBytes(std::span<const std::uint8_t, kIdentityLength> bytes) {
  return SysExHdrDevice{bytes[0], bytes[1], bytes[2]};
}

/// True for a message of the Prophet X or XL, whatever its type: the type is a data byte.
inline bool isProphetMessage(const SysExHdrDevice& device) {
  return device.Manufacturer_id == kProphetProgramData.Manufacturer_id &&
         device.Device_id == kProphetProgramData.Device_id && device.Type_id < kFirstStatusByte;
}

}  // namespace sysex
