#include "sysex/block_reader.h"

#include <gtest/gtest.h>

#include "program_fixture.h"
#include "temp_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class BlockReaderTest : public ::testing::Test {
 protected:
  // Opens a file holding `bytes`.
  platform::InputFile inputWith(const Bytes& bytes) {
    std::string name = directory_.file("input" + std::to_string(files_++) + ".syx");
    fixture::writeFileBytes(name, bytes);
    platform::Result<platform::InputFile> file = platform::InputFile::open(name);
    EXPECT_TRUE(file.ok());
    return std::move(file.value());
  }

  // The failure that reading the first block of `bytes` ends with.
  platform::Failure firstBlockFailure(const Bytes& bytes) {
    platform::InputFile file = inputWith(bytes);
    sysex::BlockReader reader(file);
    sysex::Block block;
    platform::Result<bool> result = reader.readNextBlock(block);
    EXPECT_FALSE(result.ok());
    return result.ok() ? platform::Failure{} : result.failure();
  }

  // Reads blocks until the end of the input; fails the test on a failure.
  std::vector<sysex::Block> allBlocks(const Bytes& bytes) {
    platform::InputFile file = inputWith(bytes);
    sysex::BlockReader reader(file);
    std::vector<sysex::Block> blocks;
    sysex::Block block;
    for (;;) {
      platform::Result<bool> result = reader.readNextBlock(block);
      EXPECT_TRUE(result.ok());
      if (!result.ok() || !result.value()) return blocks;
      blocks.push_back(block);
    }
  }

  fixture::TempDirectory directory_;
  int files_ = 0;
};

TEST_F(BlockReaderTest, EmptyInputEndsAtOnce) { EXPECT_TRUE(allBlocks({}).empty()); }

TEST_F(BlockReaderTest, ReadsEachBlockThenTheEnd) {
  fixture::ProgramRecipe first{.bankId = 9, .programId = 4, .layerAFirst = 8, .seed = 3};
  fixture::ProgramRecipe second{.bankId = 1, .programId = 127, .layerBSecond = 44, .seed = 4};
  Bytes bytes = fixture::makeBlock(first);
  Bytes more = fixture::makeBlock(second);
  bytes.insert(bytes.end(), more.begin(), more.end());

  std::vector<sysex::Block> blocks = allBlocks(bytes);
  ASSERT_EQ(blocks.size(), 2u);
  const fixture::ProgramRecipe recipes[] = {first, second};
  for (std::size_t index = 0; index < 2; ++index) {
    EXPECT_EQ(blocks[index].header.Bank_id, recipes[index].bankId);
    EXPECT_EQ(blocks[index].header.Prgm_id, recipes[index].programId);
    EXPECT_EQ(blocks[index].payload, fixture::makePayload(recipes[index]));
  }
}

TEST_F(BlockReaderTest, BlocksAcrossManyReadRequestsComeOutWhole) {
  // More than one read request's worth, so blocks straddle the request boundaries.
  Bytes bytes;
  const std::size_t count = 3 * sysex::BlockReader::kChunkLength / sysex::kBlockLength + 2;
  for (std::size_t index = 0; index < count; ++index) {
    Bytes block = fixture::makeBlock(
        {.programId = static_cast<std::uint8_t>(index), .seed = static_cast<std::uint32_t>(index)});
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  std::vector<sysex::Block> blocks = allBlocks(bytes);
  ASSERT_EQ(blocks.size(), count);
  for (std::size_t index = 0; index < count; ++index) {
    EXPECT_EQ(blocks[index].header.Prgm_id, index);
    EXPECT_EQ(blocks[index].payload,
              fixture::makePayload({.seed = static_cast<std::uint32_t>(index)}));
  }
}

TEST_F(BlockReaderTest, EndBytesAreNotExamined) {
  Bytes bytes = fixture::makeBlock({});
  Bytes odd = bytes;
  odd[4688] = 0x55;
  odd[4689] = 0xF0;
  std::vector<sysex::Block> clean = allBlocks(bytes);
  std::vector<sysex::Block> dirty = allBlocks(odd);
  ASSERT_EQ(clean.size(), 1u);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(clean[0].payload, dirty[0].payload);
}

TEST_F(BlockReaderTest, RejectsAWrongStartByteOnStandardError) {
  Bytes bytes = fixture::makeBlock({});
  bytes[0] = 0xF7;
  platform::Failure failure = firstBlockFailure(bytes);
  EXPECT_EQ(failure.channel, platform::Channel::standardError);
  EXPECT_EQ(failure.message, "Not start of SysEx Program Data\n");
}

TEST_F(BlockReaderTest, RejectsAForeignIdentityOnStandardOutput) {
  struct Case {
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {{1, 0x00}, {2, 0x31}, {3, 0x03}};  // manufacturer, device, type
  for (const Case& c : cases) {
    Bytes bytes = fixture::makeBlock({});
    bytes[c.offset] = c.value;
    platform::Failure failure = firstBlockFailure(bytes);
    EXPECT_EQ(failure.channel, platform::Channel::standardOutput) << c.offset;
    EXPECT_EQ(failure.message, "ERROR: Not Prophet X/XL SysEx Program Data.\n");
  }
}

TEST_F(BlockReaderTest, HeaderCutBeforeItsIdentityFailsTheIdentityCheck) {
  for (std::size_t length : {1, 2, 3}) {
    Bytes bytes = fixture::makeBlock({});
    bytes.resize(length);
    EXPECT_EQ(firstBlockFailure(bytes).message, "ERROR: Not Prophet X/XL SysEx Program Data.\n")
        << length;
  }
}

TEST_F(BlockReaderTest, BlockCutShortIsAnErrorWithTheBytesPresent) {
  for (std::size_t length : {4, 5, 6, 7, 100, 2345, 4682, 4687}) {
    Bytes bytes = fixture::makeBlock({});
    bytes.resize(length);
    platform::Failure failure = firstBlockFailure(bytes);
    EXPECT_EQ(failure.channel, platform::Channel::standardError);
    EXPECT_EQ(failure.message, "ERROR: Program Data block cut short after " +
                                   std::to_string(length) + " of 4690 bytes.\n");
  }
}

TEST_F(BlockReaderTest, BlockLackingOnlyItsEndBytesIsComplete) {
  fixture::ProgramRecipe recipe{.layerAFirst = 5, .seed = 11};
  for (std::size_t length : {4688, 4689}) {
    Bytes bytes = fixture::makeBlock(recipe);
    bytes.resize(length);
    std::vector<sysex::Block> blocks = allBlocks(bytes);
    ASSERT_EQ(blocks.size(), 1u) << length;
    EXPECT_EQ(blocks[0].payload, fixture::makePayload(recipe));
  }
}

TEST_F(BlockReaderTest, ReadNextBytesZeroFillsWhatDidNotArrive) {
  platform::InputFile file = inputWith({1, 2, 3});
  sysex::BlockReader reader(file);
  Bytes into(5, 0xEE);
  platform::Result<sysex::BytesRead> read = reader.readNextBytes(into);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().arrived, 3u);
  EXPECT_TRUE(read.value().endOfFile);
  EXPECT_EQ(into, (Bytes{1, 2, 3, 0, 0}));
}

}  // namespace
