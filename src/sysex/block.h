#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sysex/codec.h"

// The layout of one Prophet X/XL Program Data message, and the places inside its decoded
// payload that sgrenum reads and changes. Files are these blocks back to back, with
// nothing between them.

/// The identity bytes that follow the start byte.
struct SysExHdrDevice {
  std::uint8_t Manufacturer_id;  // 0x01
  std::uint8_t Device_id;        // 0x30: Prophet X and XL
  std::uint8_t Type_id;          // 0x02: Program Data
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

inline constexpr std::size_t kHeaderLength = sizeof(SysExHdr);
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

/// The first bytes of every block written: the start byte and the identity, fixed rather
/// than copied from the input (whose identity was checked to be the same).
inline constexpr std::array<std::uint8_t, 4> kBlockIntroduction = {
    kStartByte, kProphetProgramData.Manufacturer_id, kProphetProgramData.Device_id,
    kProphetProgramData.Type_id};
inline constexpr std::array<std::uint8_t, kEndLength> kBlockEnding = {0x00, kEndByte};

/// Both layers share one layout; layer B starts half-way through the payload.
inline constexpr std::size_t kLayerLength = kPayloadLength / 2;
inline constexpr std::size_t kLayerAStart = 0;
inline constexpr std::size_t kLayerBStart = kLayerLength;
/// Offsets within a layer of its two sample-group references.
inline constexpr std::size_t kFirstReference = 34;
inline constexpr std::size_t kSecondReference = 99;
/// Offset within a layer of the name shown in the report, and its length.
inline constexpr std::size_t kLayerNameOffset = 418;
inline constexpr std::size_t kLayerNameLength = 19;

using Payload = std::array<std::uint8_t, kPayloadLength>;

/// One program as read from a file: its header and decoded payload.
struct Block {
  SysExHdr header;
  Payload payload;
};

/// The header as the bytes come in the file.
inline SysExHdr headerFromBytes(std::span<const std::uint8_t, kHeaderLength> bytes) {
  return SysExHdr{{bytes[0], bytes[1], bytes[2]}, bytes[3], bytes[4]};
}

inline bool isProphetProgramData(const SysExHdrDevice& device) {
  return device.Manufacturer_id == kProphetProgramData.Manufacturer_id &&
         device.Device_id == kProphetProgramData.Device_id &&
         device.Type_id == kProphetProgramData.Type_id;
}

}  // namespace sysex
