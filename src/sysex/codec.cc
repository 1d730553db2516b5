#include "sysex/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

constexpr std::size_t kGroupData = 7;  // data bytes per full group
constexpr std::size_t kGroupLength = kGroupData + 1;

// The word paths below handle a whole group as one 64-bit word: byte k of the word is the
// group's k-th data byte on a little-endian machine. They read and write one byte past the
// group, so they stop a group before either end; the byte loops finish the rest.
constexpr bool kWordPaths = std::endian::native == std::endian::little;

// For each 7-bit flag value, a word with bit 7 of byte k set where flag bit k is set.
constexpr std::array<std::uint64_t, 128> kTopBitsOfFlags = [] {
  std::array<std::uint64_t, 128> table{};
  for (unsigned flags = 0; flags < 128; ++flags) {
    for (unsigned k = 0; k < kGroupData; ++k) {
      if (flags & (1u << k)) table[flags] |= std::uint64_t{0x80} << (8 * k);
    }
  }
  return table;
}();

// Gathers bit 7 of the low seven bytes of `word` into bits 0-6. Multiplying moves the bit
// of byte k to bit 56 + k; the other products land on distinct bits, so nothing carries.
std::uint8_t flagsOfTopBits(std::uint64_t word) {
  constexpr std::uint64_t kTopBits = 0x0080808080808080;
  std::uint64_t bits = (word & kTopBits) >> 7;  // bit 8k for byte k
  constexpr std::uint64_t kMultiplier = (1ull << 56) | (1ull << 49) | (1ull << 42) | (1ull << 35) |
                                        (1ull << 28) | (1ull << 21) | (1ull << 14);
  return static_cast<std::uint8_t>(((bits * kMultiplier) >> 56) & 0x7F);
}

std::uint64_t loadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void storeWord(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// Seven bytes as two loads of four that overlap by one, put together in a register: a word
// made in memory from stores narrower than its load waits for them to drain, which cost the
// run more than all of its decoding.
std::uint64_t loadSevenBytes(const std::uint8_t* bytes) {
  std::uint32_t low;
  std::uint32_t high;
  std::memcpy(&low, bytes, sizeof low);
  std::memcpy(&high, bytes + 3, sizeof high);
  return std::uint64_t{low} | std::uint64_t{high} << 24;
}

// The low seven bytes of `word`, as two stores of four that overlap by one.
void storeSevenBytes(std::uint8_t* bytes, std::uint64_t word) {
  const auto low = static_cast<std::uint32_t>(word);
  const auto high = static_cast<std::uint32_t>(word >> 24);
  std::memcpy(bytes, &low, sizeof low);
  std::memcpy(bytes + 3, &high, sizeof high);
}

// How many groups the word paths may take: all but those whose extra byte read or written
// would fall outside either side. Group k reads and writes up to byte 8k + 8 of the packed
// form and 7k + 7 of the payload.
std::size_t wordPathGroups(std::size_t payloadLength, std::size_t packedLength) {
  if (!kWordPaths || payloadLength == 0) return 0;
  return std::min((payloadLength - 1) / kGroupData, (packedLength - 1) / kGroupLength);
}

}  // namespace

void unpackInto(std::span<const std::uint8_t> packed, std::span<std::uint8_t> payload) {
  assert(payload.size() == unpackedLength(packed.size()));
  const std::uint8_t* in = packed.data();
  const std::uint8_t* inEnd = in + packed.size();
  std::uint8_t* out = payload.data();
  // Reads the group and the next flag byte; writes the group and one byte more.
  for (std::size_t groups = wordPathGroups(payload.size(), packed.size()); groups > 0; --groups) {
    storeWord(out, loadWord(in + 1) | kTopBitsOfFlags[in[0] & 0x7F]);
    in += kGroupLength;
    out += kGroupData;
  }
  while (in < inEnd) {
    unsigned flags = *in++;
    std::size_t count = std::min<std::size_t>(kGroupData, static_cast<std::size_t>(inEnd - in));
    for (std::size_t k = 0; k < count; ++k) {
      *out++ = static_cast<std::uint8_t>(*in++ | (((flags >> k) & 1u) << 7));
    }
  }
}

void packInto(std::span<const std::uint8_t> payload, std::span<std::uint8_t> packed) {
  assert(packed.size() == packedLength(payload.size()));
  const std::uint8_t* in = payload.data();
  const std::uint8_t* inEnd = in + payload.size();
  std::uint8_t* out = packed.data();
  // Reads the group and one byte more; writes the flag, the group and one byte more.
  for (std::size_t groups = wordPathGroups(payload.size(), packed.size()); groups > 0; --groups) {
    std::uint64_t word = loadWord(in);
    out[0] = flagsOfTopBits(word);
    storeWord(out + 1, word & 0x7F7F7F7F7F7F7F7F);
    in += kGroupData;
    out += kGroupLength;
  }
  // The rest, and an empty payload, which packs into a lone zero flag byte.
  do {
    std::size_t count = std::min<std::size_t>(kGroupData, static_cast<std::size_t>(inEnd - in));
    unsigned flags = 0;
    for (std::size_t k = 0; k < count; ++k) {
      flags |= static_cast<unsigned>(in[k] >> 7) << k;
      out[1 + k] = in[k] & 0x7F;
    }
    out[0] = static_cast<std::uint8_t>(flags);
    out += 1 + count;
    in += count;
  } while (in < inEnd);
}

// One group as a word of seven bytes, read and written in seven, so that nothing beside the
// group is touched.
void unpackGroup(std::span<const std::uint8_t, 8> packed, std::span<std::uint8_t, 7> payload) {
  if (!kWordPaths) {
    unpackInto(packed, payload);
    return;
  }
  storeSevenBytes(payload.data(),
                  loadSevenBytes(packed.data() + 1) | kTopBitsOfFlags[packed[0] & 0x7F]);
}

void packGroup(std::span<const std::uint8_t, 7> payload, std::span<std::uint8_t, 8> packed) {
  if (!kWordPaths) {
    packInto(payload, packed);
    return;
  }
  const std::uint64_t word = loadSevenBytes(payload.data());
  packed[0] = flagsOfTopBits(word);
  storeSevenBytes(packed.data() + 1, word & 0x7F7F7F7F7F7F7F7F);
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
