/*
 * Checks the report line by itself, then whole renumbering runs against files held in memory. The
 * run tests share three helpers: one builds an input of programs that refer to one code, one
 * builds the request, and one builds the report text expected for that input. Limiting the
 * output's size shows that the report keeps step with what was written, and varying the size of
 * the pieces read shows that the result does not depend on them.
 */
#include "renumber/renumber.h"

#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "program_fixture.h"

namespace {

TEST(ReportLine, SpacesLayersAsTheReportShowsThem) {
  sysex::Message message;
  // Bank 0 and program 4 count from zero; the report counts from one, hence U1 P5.
  message.block = {SysExHdr{{1, 0x30, 2}, 0, 4},
                   fixture::makePayload({.layerAName = "Warm Pad", .layerBName = "Bass"})};
  const std::string nameA = "Warm Pad            ";  // 20 wide: zero padding shows as spaces
  const std::string nameB = "Bass                ";
  EXPECT_EQ(reportLine(message, true, false), "    CHANGED: U1 P5: LayerA: " + nameA + " \n");
  EXPECT_EQ(reportLine(message, false, true), "    CHANGED: U1 P5: LayerB: " + nameB + "\n");
  EXPECT_EQ(reportLine(message, true, true),
            "    CHANGED: U1 P5: LayerA: " + nameA + "  LayerB: " + nameB + "\n");
  EXPECT_EQ(reportLine(message, false, false), "");
  // The header still holds program 4, but an edit buffer's line must name no place.
  message.kind = sysex::MessageKind::editBuffer;
  EXPECT_EQ(reportLine(message, true, false), "    CHANGED: Edit buffer: LayerA: " + nameA + " \n");
}

}  // namespace

namespace {

// `count` programs referring to `code` in layer A.
std::vector<std::uint8_t> programs(std::size_t count, std::uint8_t code = 8) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t index = 0; index < count; ++index) {
    // The index becomes the program number, so block 0 is reported as P1.
    std::vector<std::uint8_t> block = fixture::makeBlock(
        {.programId = static_cast<std::uint8_t>(index), .layerAFirst = code, .layerAName = "P"});
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  return bytes;
}

// -f U8 -t U12 -o out.syx in.syx
RunRequest u8ToU12() {
  RunRequest request;
  request.moves = {{8, 44}};
  request.outputName = "out.syx";
  request.inputName = "in.syx";
  return request;
}

std::string changedLines(std::size_t count) {
  std::string lines;
  for (std::size_t index = 0; index < count; ++index) {
    // The name is one letter and 19 padding bytes, which makes the 20 columns of a layer name.
    lines += "    CHANGED: U1 P" + std::to_string(index + 1) + ": LayerA: P" +
             std::string(19, ' ') + " \n";
  }
  return lines;
}

TEST(Renumber, ReportsOnlyTheBlocksThatReachedTheFileWhole) {
  struct Case {
    std::size_t limit;     // the output's size limit in bytes
    std::size_t reported;  // CHANGED lines printed before the error
  };
  // The input is 100 * 4690 = 469000 bytes, so each limit here makes the run fail.
  const Case cases[] = {
      {0, 0},                // nothing reaches the file
      {4689, 0},             // the first block one byte short
      {4690, 1},             // exactly one block
      {2 * 4690 + 100, 2},   // the third block cut
      {100 * 4690 - 1, 99},  // inside the second batch
  };
  for (const Case& c : cases) {
    platform::MemoryFileSystem files;
    files.add("in.syx", programs(100));
    files.sizeLimit = c.limit;
    platform::StringStream out;
    platform::StringStream err;
    platform::Result<RunEnd> end = renumber(u8ToU12(), {out, err}, files);
    ASSERT_FALSE(end.ok()) << c.limit;
    EXPECT_EQ(end.failure().message, "write out.syx: File too large") << c.limit;
    EXPECT_EQ(out.text(), "Renumbering sample groups from U8 to U12 referenced in: in.syx\n" +
                              changedLines(c.reported))
        << c.limit;
    // The part written before the error stays: with a limit of 9480, two blocks and 100 bytes of
    // the third.
    EXPECT_EQ(files.find("out.syx")->size(), c.limit);
  }
}

TEST(Renumber, ReadsAndWritesTheSameInAnyPieces) {
  // 4690 is one whole block; 65537 is one more than the reader asks for at once.
  for (std::size_t piece : {0, 1, 7, 4690, 65537}) {
    platform::MemoryFileSystem files;
    files.add("in.syx", programs(60));
    files.readPiece = piece;
    platform::StringStream out;
    platform::StringStream err;
    RunRequest request = u8ToU12();
    request.summary = true;
    platform::Result<RunEnd> end = renumber(request, {out, err}, files);
    ASSERT_TRUE(end.ok()) << piece;
    EXPECT_EQ(out.text(),
              "Renumbering sample groups from U8 to U12 referenced in: in.syx\n"
              "Updated 60 presets out of 60 found in .syx file.\n"
              "New SysEx filename: out.syx\n");
    // Programs built with 44 from the start must match byte for byte, so nothing but the reference
    // may change.
    EXPECT_EQ(*files.find("out.syx"), programs(60, 44)) << piece;
  }
}

}  // namespace
