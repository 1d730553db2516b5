#include "sysex/block_writer.h"

#include <gtest/gtest.h>

#include "program_fixture.h"
#include "sysex/block_reader.h"
#include "temp_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the one block in `input` and writes it back; returns the bytes written.
Bytes rewrite(const Bytes& input) {
  fixture::TempDirectory directory;
  fixture::writeFileBytes(directory.file("in.syx"), input);
  platform::InputFile in = std::move(platform::InputFile::open(directory.file("in.syx")).value());
  platform::OutputFile out =
      std::move(platform::OutputFile::createNew(directory.file("out.syx")).value());
  sysex::BlockReader reader(in);
  sysex::Block block;
  platform::Result<bool> read = reader.readNextBlock(block);
  EXPECT_TRUE(read.ok() && read.value());
  EXPECT_FALSE(sysex::writeBlock(out, block.header, block.payload));
  EXPECT_FALSE(out.close());
  return fixture::readFileBytes(directory.file("out.syx"));
}

TEST(BlockWriter, CleanBlockRoundTripsByteForByte) {
  Bytes block = fixture::makeBlock({.bankId = 10, .programId = 200, .layerBFirst = 7, .seed = 5});
  EXPECT_EQ(rewrite(block), block);
}

TEST(BlockWriter, WritesTheFixedIdentityAndTheHeaderLocation) {
  fixture::TempDirectory directory;
  platform::OutputFile out =
      std::move(platform::OutputFile::createNew(directory.file("out.syx")).value());
  sysex::Payload payload{};
  payload[0] = 0x80;
  ASSERT_FALSE(sysex::writeBlock(out, SysExHdr{{0x01, 0x30, 0x02}, 3, 9}, payload));
  Bytes written = fixture::readFileBytes(directory.file("out.syx"));
  ASSERT_EQ(written.size(), 4690u);
  // clang-format off
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 8),
            (Bytes{0xF0, 0x01, 0x30, 0x02,   // start and identity
                   3, 9,                     // bank and program
                   0x01, 0x00}));            // first group: flag bit 0 for 0x80
  // clang-format on
  EXPECT_EQ(written[4688], 0x00);
  EXPECT_EQ(written[4689], 0xF7);
}

TEST(BlockWriter, NormalisesDirtyPackingAndAnyEndBytes) {
  fixture::ProgramRecipe recipe{.seed = 8};
  Bytes dirty = fixture::makeBlock(recipe);
  dirty[6] |= 0x80;      // flag bit 7 of the first group
  dirty[6 + 1] |= 0x80;  // a data byte's own top bit, whose flag bit is clear or set
  dirty[4686] |= 0x7E;   // flag bits of the last group beyond its one data byte
  dirty[4688] = 0x12;    // end bytes of any value
  dirty[4689] = 0x34;
  Bytes written = rewrite(dirty);
  ASSERT_EQ(written.size(), 4690u);
  for (std::size_t index = 1; index + 1 < written.size(); ++index) {
    ASSERT_LT(written[index], 0x80) << index;
  }
  EXPECT_EQ(written[4688], 0x00);
  EXPECT_EQ(written[4689], 0xF7);
  Bytes payload = unpack_sysex(std::span(dirty).subspan(6, 4682));
  EXPECT_EQ(Bytes(written.begin() + 6, written.begin() + 4688), pack_sysex(payload));
  EXPECT_NE(Bytes(written.begin() + 6, written.begin() + 4688),
            Bytes(dirty.begin() + 6, dirty.begin() + 4688));
}

}  // namespace
