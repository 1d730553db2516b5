#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The packed 7-bit form carries 8-bit data in SysEx, whose data bytes must stay below
// 0x80: groups of up to seven data bytes, each group led by a flag byte whose bit k is the
// top bit of the group's k-th data byte. Every group but the last holds seven data bytes.

/// The packed length of `payloadLength` bytes: n + ceil(n / 7); 1 for an empty payload,
/// which packs into a lone zero flag byte.
constexpr std::size_t packedLength(std::size_t payloadLength) {
  return payloadLength == 0 ? 1 : payloadLength + (payloadLength + 6) / 7;
}

/// The payload length that `packedLength` bytes decode to: m - ceil(m / 8).
constexpr std::size_t unpackedLength(std::size_t packedLength) {
  return packedLength - (packedLength + 7) / 8;
}

/// Decodes a packed stream. Data bytes are not masked: one with its own top bit set keeps
/// it. A flag byte at the very end, with no data after it, adds nothing.
std::vector<std::uint8_t> unpack_sysex(std::span<const std::uint8_t> packed);

/// Encodes a payload into the packed form; flag bit 7 is always clear.
std::vector<std::uint8_t> pack_sysex(std::span<const std::uint8_t> payload);

/// unpack_sysex into caller storage of exactly unpackedLength(packed.size()) bytes.
void unpackInto(std::span<const std::uint8_t> packed, std::span<std::uint8_t> payload);

/// pack_sysex into caller storage of exactly packedLength(payload.size()) bytes.
void packInto(std::span<const std::uint8_t> payload, std::span<std::uint8_t> packed);

/// Decodes one whole group, its flag byte and seven data bytes, into seven payload bytes.
void unpackGroup(std::span<const std::uint8_t, 8> packed, std::span<std::uint8_t, 7> payload);

/// Encodes seven payload bytes into one whole group, its flag byte first.
void packGroup(std::span<const std::uint8_t, 7> payload, std::span<std::uint8_t, 8> packed);
