/*
 * Checks the 7-bit packing from both ends: known lengths and bit patterns with their bytes written
 * out, then seeded random payloads packed and unpacked again, and last the single-group functions
 * held against the whole-stream ones. Round trips alone would pass a codec that errs the same way
 * in both directions, so the written-out bytes fix the format itself. No test shares state with
 * another.
 */
#include "sysex/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Codec, PackedAndUnpackedLengths) {
  const std::pair<std::size_t, std::size_t> packCases[] = {{0, 1},  {1, 2},   {7, 8},
                                                           {8, 10}, {14, 16}, {4096, 4682}};
  // The lengths sit on both sides of a group boundary: 7 bytes need one flag byte, 8 need two, and
  // 4096 is 585 groups of seven and one byte more, so 586 flag bytes make 4682.
  for (auto [payload, packed] : packCases) {
    EXPECT_EQ(pack_sysex(Bytes(payload, 0x55)).size(), packed) << payload;
  }
  // Includes 9, a length no packing gives: one whole group and a lone flag byte, 9 - 2 = 7.
  const std::pair<std::size_t, std::size_t> unpackCases[] = {{0, 0}, {1, 0},  {2, 1},      {8, 7},
                                                             {9, 7}, {10, 8}, {4682, 4096}};
  for (auto [packed, payload] : unpackCases) {
    EXPECT_EQ(unpack_sysex(Bytes(packed, 0x11)).size(), payload) << packed;
  }
}

TEST(Codec, EmptyPayloadPacksIntoOneZeroByte) { EXPECT_EQ(pack_sysex({}), Bytes{0x00}); }

TEST(Codec, TopBitsGoToTheFlagByteOfTheirGroup) {
  // clang-format off
  EXPECT_EQ(pack_sysex(Bytes{0x80}), (Bytes{0x01, 0x00}));
  // The seventh byte answers to bit 6, 0x40, the highest bit a flag byte uses.
  EXPECT_EQ(pack_sysex(Bytes{0, 0, 0, 0, 0, 0, 0xFF}),
            (Bytes{0x40, 0, 0, 0, 0, 0, 0, 0x7F}));
  EXPECT_EQ(pack_sysex(Bytes{1, 0x82, 3, 4, 5, 6, 7, 0x88}),
            (Bytes{0x02, 1, 0x02, 3, 4, 5, 6, 7,   // group one: bit 1 for the second byte
                   0x01, 0x08}));                   // group two: its first byte
  EXPECT_EQ(unpack_sysex(Bytes{0x41, 0x00, 1, 2, 3, 4, 5, 0x7F, 0x01, 0x08}),
            (Bytes{0x80, 1, 2, 3, 4, 5, 0xFF, 0x88}));
  // clang-format on
}

TEST(Codec, UnpackKeepsTopBitsOfDataBytesAndIgnoresALoneTrailingFlag) {
  EXPECT_EQ(unpack_sysex(Bytes{0x00, 0xC1, 0x02}), (Bytes{0xC1, 0x02}));
  EXPECT_EQ(unpack_sysex(Bytes{0x00, 1, 2, 3, 4, 5, 6, 7, 0x7F}), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST(Codec, RoundTripsRandomPayloadsOfEveryLength) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 2000; ++round) {
    // The first 64 rounds take each length from 0 to 63 once, so short payloads and the first
    // group boundaries do not hang on chance.
    std::size_t length = round < 64 ? static_cast<std::size_t>(round) : random() % 5000;
    Bytes payload(length);
    for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
    Bytes packed = pack_sysex(payload);
    ASSERT_EQ(packed.size(), packedLength(length));
    for (std::uint8_t byte : packed) ASSERT_LT(byte, 0x80);
    ASSERT_EQ(unpack_sysex(packed), payload) << "length " << length;
  }
}

TEST(Codec, DirtyPackingIsNormalisedByADecodeAndReencode) {
  // Flag bit 7 and flag bits without a data byte are dropped; a data byte's own top bit
  // moves into the flag byte.
  Bytes dirty = {0xFE, 1, 2, 0x83};
  // 0xFE sets bits 1 and 2, so the decode gives 1, 0x82, 0x83, and packing those sets the same two
  // bits: 0x06.
  EXPECT_EQ(pack_sysex(unpack_sysex(dirty)), (Bytes{0x06, 1, 2, 0x03}));
}

}  // namespace

namespace {

// One group alone codes as the whole codec does, and touches no byte beside it.
TEST(Codec, OneGroupCodesAsTheWholeAndTouchesNothingBeside) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Bytes payload(7);
    for (std::uint8_t& byte : payload) byte = static_cast<std::uint8_t>(random());
    Bytes packed(10, 0xEE);  // the group between two bytes that must stay
    packGroup(std::span(payload).first<7>(), std::span(packed).subspan(1).first<8>());
    EXPECT_EQ(Bytes(packed.begin() + 1, packed.end() - 1), pack_sysex(payload));
    EXPECT_EQ(packed.front(), 0xEE);
    EXPECT_EQ(packed.back(), 0xEE);

    Bytes group(8);
    for (std::uint8_t& byte : group) byte = static_cast<std::uint8_t>(random());
    Bytes unpacked(9, 0xEE);
    unpackGroup(std::span(group).first<8>(), std::span(unpacked).subspan(1).first<7>());
    EXPECT_EQ(Bytes(unpacked.begin() + 1, unpacked.end() - 1), unpack_sysex(group));
    EXPECT_EQ(unpacked.front(), 0xEE);
    EXPECT_EQ(unpacked.back(), 0xEE);
  }
}

}  // namespace
