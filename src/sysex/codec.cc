#include "sysex/codec.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr std::size_t kGroupData = 7;  // data bytes per full group
constexpr std::size_t kGroupLength = kGroupData + 1;

}  // namespace

void unpackInto(std::span<const std::uint8_t> packed, std::span<std::uint8_t> payload) {
  assert(payload.size() == unpackedLength(packed.size()));
  std::uint8_t* out = payload.data();
  for (std::size_t group = 0; group < packed.size(); group += kGroupLength) {
    unsigned flags = packed[group];
    std::size_t count = std::min(kGroupData, packed.size() - group - 1);
    for (std::size_t k = 0; k < count; ++k) {
      *out++ = static_cast<std::uint8_t>(packed[group + 1 + k] | (((flags >> k) & 1u) << 7));
    }
  }
}

void packInto(std::span<const std::uint8_t> payload, std::span<std::uint8_t> packed) {
  assert(packed.size() == packedLength(payload.size()));
  std::uint8_t* out = packed.data();
  std::size_t group = 0;
  do {
    std::size_t count = std::min(kGroupData, payload.size() - group);
    unsigned flags = 0;
    for (std::size_t k = 0; k < count; ++k) {
      std::uint8_t byte = payload[group + k];
      flags |= static_cast<unsigned>(byte >> 7) << k;
      out[1 + k] = byte & 0x7F;
    }
    out[0] = static_cast<std::uint8_t>(flags);
    out += 1 + count;
    group += kGroupData;
  } while (group < payload.size());
}

std::vector<std::uint8_t> unpack_sysex(std::span<const std::uint8_t> packed) {
  std::vector<std::uint8_t> payload(unpackedLength(packed.size()));
  unpackInto(packed, payload);
  return payload;
}

std::vector<std::uint8_t> pack_sysex(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> packed(packedLength(payload.size()));
  packInto(payload, packed);
  return packed;
}
