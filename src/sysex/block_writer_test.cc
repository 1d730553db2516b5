#include "sysex/block_writer.h"

#include <gtest/gtest.h>

#include "platform/disk_files.h"
#include "program_fixture.h"
#include "sysex/block_reader.h"
#include "temp_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the one message in `input` and writes it back; returns the bytes written.
Bytes rewrite(const Bytes& input) {
  fixture::TempDirectory directory;
  fixture::writeFileBytes(directory.file("in.syx"), input);
  platform::InputFile in = std::move(platform::InputFile::open(directory.file("in.syx")).value());
  platform::OutputFile out =
      std::move(platform::OutputFile::createNew(directory.file("out.syx")).value());
  sysex::BlockReader reader(in);
  sysex::Message message;
  platform::Result<bool> read = reader.readNextMessage(message);
  // EXPECT rather than ASSERT, because a fatal GoogleTest assertion needs a function returning
  // void and this one returns the bytes.
  EXPECT_TRUE(read.ok() && read.value());
  EXPECT_EQ(sysex::writtenLength(message), input.size());
  sysex::BatchWriter writer(out);
  EXPECT_FALSE(writer.write(message));
  // One message is far smaller than a batch, so without this flush the file would still be empty
  // when it is read back.
  EXPECT_FALSE(writer.flush());
  EXPECT_FALSE(out.close());
  return fixture::readFileBytes(directory.file("out.syx"));
}

TEST(BlockWriter, CleanMessagesRoundTripByteForByte) {
  // The last message begins like a program block but differs in its fourth byte and is five bytes
  // long, so it has to come back as a plain copy instead of being laid out as a preset.
  const Bytes messages[] = {
      fixture::makeBlock({.bankId = 10, .programId = 200, .layerBFirst = 7, .seed = 5}),
      fixture::makeEditBuffer({.layerAFirst = 8, .seed = 6}),  // 4,688 bytes
      fixture::makeOtherMessage(0x5C, 325),
      {0xF0, 0x01, 0x30, 0x7F, 0xF7},
  };
  for (const Bytes& message : messages) EXPECT_EQ(rewrite(message), message);
}

TEST(BlockWriter, WritesTheFixedIdentityAndTheHeaderLocation) {
  fixture::TempDirectory directory;
  platform::OutputFile out =
      std::move(platform::OutputFile::createNew(directory.file("out.syx")).value());
  sysex::Message message;
  // The kind is left at its default; the 4,690 bytes expected below hold only if that default is a
  // program.
  message.block = {SysExHdr{{0x01, 0x30, 0x02}, 3, 9}, sysex::Payload{}};
  // The first payload byte has just its top bit set, so packing must move it into flag bit 0 and
  // leave a zero data byte: 0x01, 0x00.
  message.block.payload[0] = 0x80;
  sysex::BatchWriter writer(out);
  ASSERT_FALSE(writer.write(message));
  ASSERT_FALSE(writer.flush());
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
  // A program's payload starts at 6, an edit buffer's at 4.
  for (Bytes dirty : {fixture::makeBlock(recipe), fixture::makeEditBuffer(recipe)}) {
    // Taken from the end, since the two kinds differ only in what precedes the packed data: 4,690
    // - 2 - 4,682 = 6 and 4,688 - 2 - 4,682 = 4.
    const std::size_t packed = dirty.size() - 2 - 4682;
    const std::size_t end = dirty.size() - 2;
    dirty[packed] |= 0x80;      // flag bit 7 of the first group
    dirty[packed + 1] |= 0x80;  // a data byte's own top bit, whose flag bit is clear or set
    // 4,096 payload bytes make 585 full groups and one byte over, so the last group is a flag byte
    // at end - 2 and a data byte at end - 1. Mask 0x7E leaves bit 0, the one flag bit in use,
    // untouched.
    dirty[end - 2] |= 0x7E;     // flag bits of the last group beyond its one data byte
    dirty[end] = 0x12;          // end bytes of any value
    dirty[end + 1] = 0x34;
    Bytes written = rewrite(dirty);
    ASSERT_EQ(written.size(), dirty.size());
    // Skips the first and last byte, 0xF0 and 0xF7, the two that may have their top bit set.
    for (std::size_t index = 1; index + 1 < written.size(); ++index) {
      ASSERT_LT(written[index], 0x80) << index;
    }
    EXPECT_EQ(written[end], 0x00);
    EXPECT_EQ(written[end + 1], 0xF7);
    // Decoding keeps the top bit forced onto the first data byte, so the expected packing carries
    // it in flag bit 0 instead.
    Bytes payload = unpack_sysex(std::span(dirty).subspan(packed, 4682));
    EXPECT_EQ(Bytes(written.begin() + packed, written.begin() + end), pack_sysex(payload));
    // Makes sure the input really was dirty: packing clears flag bit 7, so the output cannot equal
    // the input here.
    EXPECT_NE(Bytes(written.begin() + packed, written.begin() + end),
              Bytes(dirty.begin() + packed, dirty.begin() + end));
  }
}

}  // namespace

namespace {

TEST(BatchWriter, HoldsMessagesUntilTheBatchIsFullThenWritesItWhole) {
  fixture::TempDirectory directory;
  const std::string name = directory.file("out.syx");
  platform::OutputFile out = std::move(platform::OutputFile::createNew(name).value());
  sysex::BatchWriter writer(out);
  // 114,688 / 4,690 gives 24 whole blocks with 2,128 bytes to spare.
  const std::size_t perBatch = sysex::BatchWriter::kBatchLength / sysex::kBlockLength;
  Bytes expected;
  sysex::Message message;
  for (std::size_t index = 0; index < perBatch; ++index) {
    // The index serves as both program number and seed, so a block that is lost, repeated or out
    // of order shows up in the comparison with the expected bytes.
    message.block = {SysExHdr{{1, 0x30, 2}, 0, static_cast<std::uint8_t>(index)},
                     fixture::makePayload({.seed = static_cast<std::uint32_t>(index)})};
    ASSERT_FALSE(writer.write(message));
    Bytes block = fixture::makeBlock(
        {.programId = static_cast<std::uint8_t>(index), .seed = static_cast<std::uint32_t>(index)});
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(writer.written(), 0u);
  EXPECT_EQ(writer.accepted(), perBatch * sysex::kBlockLength);
  // Read while the output is still open: accepted messages must not have touched the file yet.
  EXPECT_TRUE(fixture::readFileBytes(name).empty());

  // The longest other message does not fit behind them: the full batch goes first.
  sysex::Message other{
      sysex::MessageKind::other, {}, fixture::makeOtherMessage(0x10, sysex::kOtherMessageMaximum)};
  ASSERT_FALSE(writer.write(other));
  // The message that caused the flush is itself only in the new batch, so neither written() nor
  // the file includes it before the next flush().
  EXPECT_EQ(writer.written(), perBatch * sysex::kBlockLength);
  EXPECT_EQ(fixture::readFileBytes(name), expected);

  ASSERT_FALSE(writer.flush());
  expected.insert(expected.end(), other.bytes.begin(), other.bytes.end());
  EXPECT_EQ(writer.written(), expected.size());
  EXPECT_EQ(writer.accepted(), expected.size());
  EXPECT_EQ(fixture::readFileBytes(name), expected);
}

// Remembers the length of every write and keeps the bytes.
class RecordingOutput final : public platform::Output {
 public:
  platform::WriteResult writeAll(std::span<const std::uint8_t> bytes) override {
    lengths.push_back(bytes.size());
    kept.insert(kept.end(), bytes.begin(), bytes.end());
    return {bytes.size(), std::nullopt};
  }
  std::optional<platform::Failure> flushToDisk() override { return std::nullopt; }
  std::optional<platform::Failure> close() override { return std::nullopt; }

  std::vector<std::size_t> lengths;
  Bytes kept;
};

// A large output goes to the system in ever larger writes, each of the whole blocks that
// fit: 112 KiB first, doubled each time the batch was written full, up to 1 MiB.
TEST(BatchWriter, WritesALargeOutputInBatchesThatDoubleUpToOneMebibyte) {
  RecordingOutput out;
  sysex::BatchWriter writer(out);
  sysex::Message message;
  Bytes expected;
  for (std::size_t index = 0; index < 700; ++index) {
    message.block = {SysExHdr{{1, 0x30, 2}, 0, static_cast<std::uint8_t>(index % 128)},
                     fixture::makePayload({.seed = static_cast<std::uint32_t>(index)})};
    ASSERT_FALSE(writer.write(message));
    Bytes block = fixture::makeBlock({.programId = static_cast<std::uint8_t>(index % 128),
                                      .seed = static_cast<std::uint32_t>(index)});
    expected.insert(expected.end(), block.begin(), block.end());
  }
  ASSERT_FALSE(writer.flush());
  // Blocks per write: 112 KiB, 224 KiB, 448 KiB and 896 KiB of them, then 1 MiB, then the rest.
  std::vector<std::size_t> lengths = {24, 48, 97, 195, 223, 113};
  for (std::size_t& length : lengths) length *= sysex::kBlockLength;
  EXPECT_EQ(out.lengths, lengths);
  EXPECT_EQ(out.kept, expected);
}

}  // namespace

namespace {

// Reads every message of `input` with `decoding`, changing each preset's first reference of
// layer B and its layer A name as a run may, and writes them all; the bytes written.
Bytes rewriteAll(const Bytes& input, sysex::Decoding decoding) {
  fixture::TempDirectory directory;
  fixture::writeFileBytes(directory.file("in.syx"), input);
  platform::InputFile in = std::move(platform::InputFile::open(directory.file("in.syx")).value());
  platform::OutputFile out =
      std::move(platform::OutputFile::createNew(directory.file("out.syx")).value());
  sysex::BlockReader reader(in);
  sysex::BatchWriter writer(out);
  sysex::Message message;
  for (;;) {
    platform::Result<bool> read = reader.readNextMessage(message, decoding);
    EXPECT_TRUE(read.ok());
    if (!read.ok() || !read.value()) break;
    if (message.isPreset()) {
      message.block.payload[sysex::kLayerBStart + sysex::kFirstReference] ^= 0x81;
      message.block.payload[sysex::kLayerAStart + sysex::kLayerNameOffset] = 'Z';
    }
    EXPECT_FALSE(writer.write(message));
  }
  EXPECT_FALSE(writer.flush());
  EXPECT_FALSE(out.close());
  return fixture::readFileBytes(directory.file("out.syx"));
}

// A read that decodes only the names and references writes what a whole decoding writes:
// the clean packed bytes copied, the changed groups packed again, a packed form that is
// not the writer's own decoded whole; across read requests, and with a program whose end
// bytes come in the next request.
TEST(BlockWriter, WritesTheSameWhetherTheReadDecodedAllOrTheNamesAndReferences) {
  Bytes dirty = fixture::makeBlock({.programId = 1, .seed = 8});
  dirty[400] |= 0x40;  // a flag byte with its top bit set
  dirty[401] = 0x91;   // a data byte with its own top bit set
  Bytes lastFlag = fixture::makeBlock({.programId = 2, .seed = 9});
  lastFlag[4690 - 4] |= 0x7E;  // the last group's flag bits that stand for no byte
  // 4,570 bytes first: the end bytes of the tenth program of the 40 start the second read.
  std::vector<Bytes> parts = {fixture::makeOtherMessage(0x41, 4570), dirty, lastFlag,
                              fixture::makeEditBuffer({.seed = 10})};
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    parts.push_back(fixture::makeBlock({.programId = static_cast<std::uint8_t>(seed),
                                        .layerBFirst = static_cast<std::uint8_t>(seed),
                                        .seed = seed + 20}));
  }
  const Bytes file = fixture::joined(parts);
  const Bytes whole = rewriteAll(file, sysex::Decoding::whole);
  ASSERT_EQ(whole.size(), file.size());
  EXPECT_NE(whole, file);
  EXPECT_EQ(rewriteAll(file, sysex::Decoding::namesAndReferences), whole);
}

}  // namespace
