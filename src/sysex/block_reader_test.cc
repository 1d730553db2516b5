/*
 * Writes messages byte by byte into files, reads them back through a BlockReader and checks the
 * kinds, headers, payloads, positions and failure texts that come out. Most tests go through the
 * class below: one helper gathers every message up to the end of the input, another reads until
 * the first failure and returns it. Expected payloads come from the same recipe that built the
 * block, so a test states only what differs from the default. Many cases place a good message
 * before or after the odd one, which shows that the reader is still in step with the file.
 */
#include "sysex/block_reader.h"

#include <gtest/gtest.h>

#include "platform/disk_files.h"
#include "program_fixture.h"
#include "temp_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// GoogleTest builds a new object of this class for each test, so every test starts with its own
// directory and with file numbers from zero. The helpers pass no Decoding, so they read with
// Decoding::whole and Message::packed stays empty.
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

  // The failure that reading `bytes` ends with, after the messages before it.
  platform::Failure firstFailure(const Bytes& bytes) {
    // The reader keeps a reference to the file, so the file is a named local declared before it
    // and outlives it.
    platform::InputFile file = inputWith(bytes);
    sysex::BlockReader reader(file);
    sysex::Message message;
    for (;;) {
      platform::Result<bool> result = reader.readNextMessage(message);
      if (!result.ok()) return result.failure();
      if (!result.value()) break;
    }
    // Reached when the input ended without a failure. ADD_FAILURE does not leave the function, so
    // an empty Failure is returned and the caller's own comparisons still run.
    ADD_FAILURE() << "no failure";
    return {};
  }

  // Reads messages until the end of the input; fails the test on a failure.
  std::vector<sysex::Message> allMessages(const Bytes& bytes) {
    platform::InputFile file = inputWith(bytes);
    sysex::BlockReader reader(file);
    std::vector<sysex::Message> messages;
    // One Message serves every read, so a read must replace whatever the message before it left in
    // the fields that its kind uses.
    sysex::Message message;
    for (;;) {
      platform::Result<bool> result = reader.readNextMessage(message);
      // The conditional keeps failure() from being asked of a result that succeeded.
      EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().message);
      if (!result.ok() || !result.value()) return messages;
      // The copy outlives the reader because whole decoding leaves no view into the reader's
      // buffers in it.
      messages.push_back(message);
    }
  }

  // The blocks of the programs in `bytes`, which must hold nothing else.
  std::vector<sysex::Block> allBlocks(const Bytes& bytes) {
    std::vector<sysex::Block> blocks;
    for (const sysex::Message& message : allMessages(bytes)) {
      EXPECT_EQ(message.kind, sysex::MessageKind::program);
      blocks.push_back(message.block);
    }
    return blocks;
  }

  fixture::TempDirectory directory_;
  // The number in the next file's name: the first is input0.syx, the next input1.syx, so a test
  // that loops over cases never reuses a name.
  int files_ = 0;
};

// The end of the file is the normal end only where a start byte is due; here that is the very
// first read.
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
  // 3 * 65,536 / 4,690 is 41, plus 2 makes 43 blocks, or 201,670 bytes: more than three full
  // requests. With full reads the first boundary falls 4,566 bytes into the fourteenth block,
  // whose last 124 bytes come with the second request.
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
    // The program number lies in the header, not in the payload, so the seed alone gives the
    // expected bytes.
    EXPECT_EQ(blocks[index].payload,
              fixture::makePayload({.seed = static_cast<std::uint32_t>(index)}));
  }
}

// A program's end bytes are taken whatever they hold, but an F0 where one should stand is
// the next message's start: the one before it lacks its end bytes, as at the end of a file.
TEST_F(BlockReaderTest, EndBytesAreNotExaminedButAnF0AmongThemStartsTheNextMessage) {
  struct Case {
    const char* name;
    Bytes first;              // the first message as it stands in the file
    sysex::MessageKind kind;  // what it reads as
  };
  const fixture::ProgramRecipe firstRecipe{.programId = 1, .layerAFirst = 5, .seed = 11};
  const fixture::ProgramRecipe nextRecipe{.programId = 2, .layerBSecond = 9, .seed = 12};
  const Bytes program = fixture::makeBlock(firstRecipe);
  const Bytes edit = fixture::makeEditBuffer(firstRecipe);
  // Takes the message by value, so `program` and `edit` stay whole for the other cases. Both real
  // end bytes go first: 4,690 bytes become 4,688, and one byte in `end` makes 4,689.
  auto ending = [](Bytes bytes, std::initializer_list<std::uint8_t> end) {
    bytes.resize(bytes.size() - 2);
    bytes.insert(bytes.end(), end);
    return bytes;
  };
  // The F7s here are harmless because the search for a cut covers only the bytes before the two
  // end bytes. A case that lacks an end byte puts the follower's F0 in its place, and the reader
  // must leave that F0 untaken.
  const Case cases[] = {
      {"end bytes 00 80", ending(program, {0x00, 0x80}), sysex::MessageKind::program},
      {"end bytes F7 F7", ending(program, {0xF7, 0xF7}), sysex::MessageKind::program},
      {"end bytes 55 F7", ending(program, {0x55, 0xF7}), sysex::MessageKind::program},
      {"4,689 bytes", ending(program, {0x00}), sysex::MessageKind::program},
      {"4,689 bytes, F7 first", ending(program, {0xF7}), sysex::MessageKind::program},
      {"4,688 bytes", ending(program, {}), sysex::MessageKind::program},
      {"edit buffer of 4,687 bytes", ending(edit, {0xF7}), sysex::MessageKind::editBuffer},
      {"edit buffer of 4,686 bytes", ending(edit, {}), sysex::MessageKind::editBuffer},
  };
  const Bytes next = fixture::makeBlock(nextRecipe);
  const Bytes playlist = fixture::makeOtherMessage(0x5C, 325);
  for (const Case& c : cases) {
    // Both kinds of follower are tried, since each is read by a different path once its F0 and
    // identity are taken.
    for (const Bytes& after : {next, playlist}) {
      const Bytes file = fixture::joined({c.first, after, next});
      std::vector<sysex::Message> messages = allMessages(file);
      ASSERT_EQ(messages.size(), 3u) << c.name;
      EXPECT_EQ(messages[0].kind, c.kind) << c.name;
      EXPECT_EQ(messages[0].block.payload, fixture::makePayload(firstRecipe)) << c.name;
      if (after == playlist) {
        EXPECT_EQ(messages[1].bytes, playlist) << c.name;
      } else {
        EXPECT_EQ(messages[1].block.header.Prgm_id, 2) << c.name;
        EXPECT_EQ(messages[1].block.payload, fixture::makePayload(nextRecipe)) << c.name;
      }
      // The third message comes out right only if the second was taken to its exact last byte.
      EXPECT_EQ(messages[2].block.payload, fixture::makePayload(nextRecipe)) << c.name;
    }
    // At the end of the file, the same message.
    std::vector<sysex::Message> last = allMessages(fixture::joined({next, c.first}));
    // With nothing behind it, the reader meets the end of the file while looking for end bytes,
    // and that still counts as a complete message.
    ASSERT_EQ(last.size(), 2u) << c.name;
    EXPECT_EQ(last[1].block.payload, fixture::makePayload(firstRecipe)) << c.name;
  }
}

TEST_F(BlockReaderTest, RejectsAWrongStartByteOnStandardError) {
  Bytes bytes = fixture::makeBlock({});
  bytes[0] = 0xF7;
  platform::Failure failure = firstFailure(bytes);
  EXPECT_EQ(failure.channel, platform::Channel::standardError);
  EXPECT_EQ(failure.message, "Not start of SysEx Program Data\n");
}

TEST_F(BlockReaderTest, RejectsAForeignIdentityOnStandardOutput) {
  struct Case {
    std::size_t offset;
    std::uint8_t value;
  };
  // Offsets 1 to 3 are the identity bytes. A type must be below 0x80; without that check, 0x80 and
  // 0xF7 would be read as other messages of the instrument.
  const Case cases[] = {
      {1, 0x00},  // another manufacturer
      {2, 0x31},  // another device
      {3, 0x80},  // a type that is a status byte
      {3, 0xF7},
  };
  for (const Case& c : cases) {
    Bytes bytes = fixture::makeBlock({});
    bytes[c.offset] = c.value;
    platform::Failure failure = firstFailure(bytes);
    EXPECT_EQ(failure.channel, platform::Channel::standardOutput) << c.offset;
    EXPECT_EQ(failure.message, "ERROR: Not Prophet X/XL SysEx Program Data.\n");
  }
}

TEST_F(BlockReaderTest, HeaderCutBeforeItsIdentityFailsTheIdentityCheck) {
  // The start byte is present in each case, so this is not the normal end of the input. From
  // length 4 on the identity is whole and the error becomes that of a block cut short.
  for (std::size_t length : {1, 2, 3}) {
    Bytes bytes = fixture::makeBlock({});
    bytes.resize(length);
    EXPECT_EQ(firstFailure(bytes).message, "ERROR: Not Prophet X/XL SysEx Program Data.\n")
        << length;
  }
}

TEST_F(BlockReaderTest, BlockCutShortIsAnErrorWithTheBytesPresent) {
  // 4 is the introduction alone, 5 and 6 end after the bank and the program byte, and 4,687 is one
  // less than the shortest complete program. The zeros filled in for missing bytes hold no F0 or
  // F7, so the count of arrived bytes has to catch these.
  for (std::size_t length : {4, 5, 6, 7, 100, 2345, 4682, 4687}) {
    Bytes bytes = fixture::makeBlock({});
    bytes.resize(length);
    platform::Failure failure = firstFailure(bytes);
    EXPECT_EQ(failure.channel, platform::Channel::standardError);
    EXPECT_EQ(failure.message, "ERROR: Program Data block cut short after " +
                                   std::to_string(length) + " of 4690 bytes.\n");
  }
}

// An F7 or the next message's F0 before a program's end bytes is where it was cut: the two
// messages are never read as one program. The count is of the bytes the cut one holds.
TEST_F(BlockReaderTest, AnF0OrF7BeforeTheEndBytesIsACut) {
  struct Case {
    Bytes message;
    std::size_t at;  // where the F0 or F7 stands
    std::uint8_t status;
    std::string error;
  };
  const Bytes program = fixture::makeBlock({});
  const Bytes edit = fixture::makeEditBuffer({});
  // An F7 belongs to the cut message and is counted, an F0 belongs to the next one and is not: F7
  // at 4 and F0 at 5 both give 5 bytes. 4,687 and 4,685 are the last packed bytes of a program and
  // an edit buffer, the last places where a status byte means a cut.
  const Case cases[] = {
      {program, 4, 0xF7, "Program Data block cut short after 5 of 4690 bytes."},  // bank
      {program, 5, 0xF0, "Program Data block cut short after 5 of 4690 bytes."},  // program
      {program, 6, 0xF0, "Program Data block cut short after 6 of 4690 bytes."},
      {program, 4364, 0xF7, "Program Data block cut short after 4365 of 4690 bytes."},
      {program, 4687, 0xF0, "Program Data block cut short after 4687 of 4690 bytes."},
      {edit, 4, 0xF7, "Edit Buffer Data block cut short after 5 of 4688 bytes."},
      {edit, 4685, 0xF0, "Edit Buffer Data block cut short after 4685 of 4688 bytes."},
  };
  for (const Case& c : cases) {
    Bytes cut(c.message.begin(), c.message.begin() + static_cast<std::ptrdiff_t>(c.at));
    cut.push_back(c.status);
    // What follows is the next message, or the rest of the cut one: the same error.
    Bytes file = fixture::joined({program, cut, program});
    Bytes file2 = fixture::joined({program, c.message});
    // The offset skips the whole program in front. The error still counts from the cut message's
    // own start: 5 bytes, not 4,695.
    file2[program.size() + c.at] = c.status;
    for (const Bytes& bytes : {file, file2}) {
      platform::Failure failure = firstFailure(bytes);
      EXPECT_EQ(failure.channel, platform::Channel::standardError);
      EXPECT_EQ(failure.message, "ERROR: " + c.error + "\n") << c.at;
    }
  }
}

TEST_F(BlockReaderTest, TellsHowFarIntoTheFileTheMessagesReached) {
  const Bytes playlist = fixture::makeOtherMessage(0x5C, 325);
  Bytes lacking = fixture::makeBlock({});
  lacking.resize(4688);  // the next message's F0 where its end bytes should stand
  Bytes file = fixture::joined(
      {fixture::makeBlock({}), playlist, lacking, fixture::makeBlock({}), fixture::makeBlock({})});
  file.resize(file.size() - 1);  // the last one lacks an end byte
  platform::InputFile input = inputWith(file);
  sysex::BlockReader reader(input);
  sysex::Message message;
  std::vector<std::uint64_t> positions;
  while (reader.readNextMessage(message).value()) positions.push_back(reader.position());
  // Each sum ends where the next start byte stands, so the program without end bytes adds 4,688
  // and the last one 4,689. Looking for that last missing byte refills the empty buffer, which
  // moves the count from chunkStart_ to handedOutBefore_ and must leave their sum the same.
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{4690, 4690 + 325, 4690 + 325 + 4688,
                                                   4690 + 325 + 4688 + 4690,
                                                   4690 + 325 + 4688 + 4690 + 4689}));
}

TEST_F(BlockReaderTest, BlockLackingOnlyItsEndBytesIsComplete) {
  fixture::ProgramRecipe recipe{.layerAFirst = 5, .seed = 11};
  // 4,688 lacks both end bytes, 4,689 only the second.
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
  // Filled with 0xEE so that the two zeros at the end can only have been written by the reader.
  Bytes into(5, 0xEE);
  platform::Result<sysex::BytesRead> read = reader.readNextBytes(into);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().arrived, 3u);
  EXPECT_TRUE(read.value().endOfFile);
  EXPECT_EQ(into, (Bytes{1, 2, 3, 0, 0}));
}

}  // namespace

namespace {

TEST_F(BlockReaderTest, TellsProgramsEditBuffersAndOtherMessagesApart) {
  fixture::ProgramRecipe program{.bankId = 2, .programId = 7, .layerAFirst = 8, .seed = 3};
  // No bank or program number is given, as an edit buffer has no place for them.
  fixture::ProgramRecipe edited{.layerBSecond = 8, .seed = 4};
  Bytes playlist = fixture::makeOtherMessage(0x5C, 325);
  Bytes shortest = {0xF0, 0x01, 0x30, 0x00, 0xF7};  // type 0x00, no data at all
  std::vector<sysex::Message> messages = allMessages(fixture::joined(
      {fixture::makeBlock(program), playlist, fixture::makeEditBuffer(edited), shortest}));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].kind, sysex::MessageKind::program);
  EXPECT_EQ(messages[0].block.header.Bank_id, 2);
  EXPECT_EQ(messages[0].block.header.Prgm_id, 7);
  EXPECT_EQ(messages[0].block.payload, fixture::makePayload(program));
  EXPECT_EQ(messages[1].kind, sysex::MessageKind::other);
  EXPECT_EQ(messages[1].bytes, playlist);
  EXPECT_EQ(messages[2].kind, sysex::MessageKind::editBuffer);
  EXPECT_EQ(messages[2].block.payload, fixture::makePayload(edited));
  EXPECT_EQ(messages[3].kind, sysex::MessageKind::other);
  // The reused Message still holds the playlist's 325 bytes when this one is read, so they must be
  // replaced, not added to.
  EXPECT_EQ(messages[3].bytes, shortest);
}

TEST_F(BlockReaderTest, OtherMessagesAcrossReadRequestsComeOutWhole) {
  // Longer than one read request, starting off its boundary: the largest kept.
  Bytes longest = fixture::makeOtherMessage(0x10, sysex::kOtherMessageMaximum, 9);
  // The long message starts at byte 4,690, so with full reads 60,846 of its bytes come in the
  // first request and 4,690 in the second. It is put together from two pieces and ends exactly at
  // the limit.
  std::vector<sysex::Message> messages =
      allMessages(fixture::joined({fixture::makeBlock({}), longest, fixture::makeBlock({})}));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].bytes, longest);
  EXPECT_EQ(messages[2].kind, sysex::MessageKind::program);
}

TEST_F(BlockReaderTest, EditBufferCutShortIsAnErrorWithTheBytesPresent) {
  // An edit buffer is complete from 4,686 bytes, two fewer than a program, so 4,685 is the longest
  // that fails.
  for (std::size_t length : {4, 5, 100, 4685}) {
    Bytes bytes = fixture::makeEditBuffer({});
    bytes.resize(length);
    platform::Failure failure = firstFailure(bytes);
    EXPECT_EQ(failure.channel, platform::Channel::standardError);
    EXPECT_EQ(failure.message, "ERROR: Edit Buffer Data block cut short after " +
                                   std::to_string(length) + " of 4688 bytes.\n");
  }
  for (std::size_t length : {4686, 4687}) {
    Bytes bytes = fixture::makeEditBuffer({.seed = 6});
    bytes.resize(length);
    std::vector<sysex::Message> messages = allMessages(bytes);
    ASSERT_EQ(messages.size(), 1u) << length;
    EXPECT_EQ(messages[0].block.payload, fixture::makePayload({.seed = 6}));
  }
}

TEST_F(BlockReaderTest, RejectsBrokenOtherMessages) {
  const std::string cutShort = "ERROR: SysEx message cut short after ";
  const std::string tooLong = "ERROR: SysEx message longer than 65536 bytes.\n";
  Bytes longest = fixture::makeOtherMessage(0x10, sysex::kOtherMessageMaximum);
  Bytes openEnded(longest.begin(), longest.end() - 1);  // 65,535 bytes without the end byte
  struct Case {
    Bytes bytes;
    std::string message;
  };
  // The length is checked before the status byte is looked at, so at byte 65,537 even an F7 or a
  // 0x90 gives the too-long error. Below the limit, a status byte other than F7 ends the message
  // and is not counted: an F0 at offset 5 gives 5 bytes.
  const Case cases[] = {
      {{0xF0, 0x01, 0x30, 0x5C}, cutShort + "4 bytes.\n"},           // ends after the identity
      {{0xF0, 0x01, 0x30, 0x5C, 1, 2, 3}, cutShort + "7 bytes.\n"},  // ends in the data
      {{0xF0, 0x01, 0x30, 0x5C, 1, 0xF0, 0x01}, cutShort + "5 bytes.\n"},   // a new message
      {{0xF0, 0x01, 0x30, 0x5C, 0x80, 0xF7}, cutShort + "4 bytes.\n"},      // another status
      {fixture::joined({openEnded, {0x00}}), cutShort + "65536 bytes.\n"},  // ends at the limit
      {fixture::joined({openEnded, {0x00, 0xF7}}), tooLong},                // end byte 65,537
      {fixture::joined({openEnded, {0x00, 0x00}}), tooLong},                // data byte 65,537
      {fixture::joined({openEnded, {0x00, 0x90}}), tooLong},  // a status byte at 65,537
  };
  for (const Case& c : cases) {
    // The block in front shows that the count starts at the broken message and not at the start of
    // the file.
    platform::Failure failure = firstFailure(fixture::joined({fixture::makeBlock({}), c.bytes}));
    EXPECT_EQ(failure.channel, platform::Channel::standardError);
    EXPECT_EQ(failure.message, c.message) << c.bytes.size();
  }
}

// Only two of the three identity bytes arrive, and that count is checked before the bytes are
// compared.
TEST_F(BlockReaderTest, IdentityCutShortIsForeignWhateverTheType) {
  // Three bytes of identity must arrive: F0 01 30 alone would read as type 0x00.
  EXPECT_EQ(firstFailure({0xF0, 0x01, 0x30}).message,
            "ERROR: Not Prophet X/XL SysEx Program Data.\n");
}

}  // namespace
