#include "cli/run.h"

#include <gtest/gtest.h>

#include "program_fixture.h"

namespace {

TEST(RenumberLayer, ReplacesBothReferencesOfOneLayerOnly) {
  struct Case {
    fixture::ProgramRecipe recipe;
    bool layerA;
    bool layerB;
  };
  const Case cases[] = {
      {{.layerAFirst = 8}, true, false},                     // at 34 only
      {{.layerASecond = 8}, true, false},                    // at 99 only
      {{.layerAFirst = 8, .layerASecond = 8}, true, false},  // both in one layer
      {{.layerBFirst = 8}, false, true},
      {{.layerBSecond = 8}, false, true},
      {{.layerAFirst = 8, .layerBSecond = 8}, true, true},
      {{.layerAFirst = 9, .layerASecond = 7, .layerBFirst = 44}, false, false},
  };
  for (const Case& c : cases) {
    sysex::Payload payload = fixture::makePayload(c.recipe);
    sysex::Payload expected = payload;
    for (std::size_t position : {34, 99, 2082, 2147}) {
      if (expected[position] == 8) expected[position] = 44;
    }
    EXPECT_EQ(renumberLayer(payload, sysex::kLayerAStart, 8, 44), c.layerA);
    EXPECT_EQ(renumberLayer(payload, sysex::kLayerBStart, 8, 44), c.layerB);
    EXPECT_EQ(payload, expected);
  }
}

TEST(ReportLine, SpacesLayersAsTheReportShowsThem) {
  sysex::Block block{SysExHdr{{1, 0x30, 2}, 0, 4},
                     fixture::makePayload({.layerAName = "Warm Pad", .layerBName = "Bass"})};
  const std::string nameA = "Warm Pad           ";  // 19 wide: zero padding shows as spaces
  const std::string nameB = "Bass               ";
  EXPECT_EQ(reportLine(block, true, false), "    CHANGED: U1 P5: LayerA: " + nameA + " \n");
  EXPECT_EQ(reportLine(block, false, true), "    CHANGED: U1 P5: LayerB: " + nameB + "\n");
  EXPECT_EQ(reportLine(block, true, true),
            "    CHANGED: U1 P5: LayerA: " + nameA + "  LayerB: " + nameB + "\n");
  EXPECT_EQ(reportLine(block, false, false), "");
}

TEST(ReportLine, NameBytesCannotDriveTheTerminal) {
  sysex::Block block{SysExHdr{{1, 0x30, 2}, 8, 0}, fixture::makePayload({})};
  const std::string raw = "\x1b[2J\x07Pad\x7f\xc3\xa9\x01~ Z";
  std::copy(raw.begin(), raw.end(), block.payload.begin() + 418);
  block.payload[418 + 18] = 0x9B;  // a one-byte control sequence introducer
  EXPECT_EQ(reportLine(block, true, false), "    CHANGED: A1 P1: LayerA: ?[2J?Pad????~ Z   ? \n");
}

}  // namespace
