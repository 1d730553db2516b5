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
    platform::Result<std::optional<sysex::Block>> result = sysex::readNextBlock(file);
    EXPECT_FALSE(result.ok());
    return result.ok() ? platform::Failure{} : result.failure();
  }

  fixture::TempDirectory directory_;
  int files_ = 0;
};

TEST_F(BlockReaderTest, EmptyInputEndsAtOnce) {
  platform::InputFile file = inputWith({});
  platform::Result<std::optional<sysex::Block>> result = sysex::readNextBlock(file);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().has_value());
}

TEST_F(BlockReaderTest, ReadsEachBlockThenTheEnd) {
  fixture::ProgramSpec first{.bankId = 9, .programId = 4, .layerAFirst = 8, .seed = 3};
  fixture::ProgramSpec second{.bankId = 1, .programId = 127, .layerBSecond = 44, .seed = 4};
  Bytes bytes = fixture::makeBlock(first);
  Bytes more = fixture::makeBlock(second);
  bytes.insert(bytes.end(), more.begin(), more.end());
  platform::InputFile file = inputWith(bytes);

  for (const fixture::ProgramSpec& spec : {first, second}) {
    platform::Result<std::optional<sysex::Block>> result = sysex::readNextBlock(file);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.value().has_value());
    const sysex::Block& block = *result.value();
    EXPECT_EQ(block.header.Bank_id, spec.bankId);
    EXPECT_EQ(block.header.Prgm_id, spec.programId);
    EXPECT_EQ(block.payload, fixture::makePayload(spec));
  }
  platform::Result<std::optional<sysex::Block>> end = sysex::readNextBlock(file);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end.value().has_value());
}

TEST_F(BlockReaderTest, EndBytesAreNotExamined) {
  Bytes bytes = fixture::makeBlock({});
  Bytes odd = bytes;
  odd[4688] = 0x55;
  odd[4689] = 0xF0;
  platform::InputFile clean = inputWith(bytes);
  platform::InputFile dirty = inputWith(odd);
  EXPECT_EQ(sysex::readNextBlock(clean).value()->payload,
            sysex::readNextBlock(dirty).value()->payload);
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
  fixture::ProgramSpec spec{.layerAFirst = 5, .seed = 11};
  for (std::size_t length : {4688, 4689}) {
    Bytes bytes = fixture::makeBlock(spec);
    bytes.resize(length);
    platform::InputFile file = inputWith(bytes);
    platform::Result<std::optional<sysex::Block>> result = sysex::readNextBlock(file);
    ASSERT_TRUE(result.ok()) << length;
    EXPECT_EQ(result.value()->payload, fixture::makePayload(spec));
    EXPECT_FALSE(sysex::readNextBlock(file).value().has_value());
  }
}

TEST_F(BlockReaderTest, ReadNextBytesZeroFillsWhatDidNotArrive) {
  platform::InputFile file = inputWith({1, 2, 3});
  Bytes into(5, 0xEE);
  platform::Result<sysex::BytesRead> read = sysex::readNextBytes(file, into);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().arrived, 3u);
  EXPECT_TRUE(read.value().endOfFile);
  EXPECT_EQ(into, (Bytes{1, 2, 3, 0, 0}));
}

}  // namespace
