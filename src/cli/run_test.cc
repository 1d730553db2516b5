/*
 * Pins the exact text of reportLine for each combination of changed layers, and for a program
 * versus an edit buffer.
 */
#include "cli/run.h"

#include <gtest/gtest.h>

#include "program_fixture.h"

namespace {

TEST(ReportLine, SpacesLayersAsTheReportShowsThem) {
  sysex::Message message;
  // Bank and program count from zero here but from one in the report: 0 and 4 print as U1 P5.
  message.block = {SysExHdr{{1, 0x30, 2}, 0, 4},
                   fixture::makePayload({.layerAName = "Warm Pad", .layerBName = "Bass"})};
  const std::string nameA = "Warm Pad           ";  // 19 wide: zero padding shows as spaces
  const std::string nameB = "Bass               ";
  EXPECT_EQ(reportLine(message, true, false), "    CHANGED: U1 P5: LayerA: " + nameA + " \n");
  EXPECT_EQ(reportLine(message, false, true), "    CHANGED: U1 P5: LayerB: " + nameB + "\n");
  // Layer A's part ends in its own space, so two spaces precede LayerB.
  EXPECT_EQ(reportLine(message, true, true),
            "    CHANGED: U1 P5: LayerA: " + nameA + "  LayerB: " + nameB + "\n");
  EXPECT_EQ(reportLine(message, false, false), "");
  message.kind = sysex::MessageKind::editBuffer;
  EXPECT_EQ(reportLine(message, true, false), "    CHANGED: Edit buffer: LayerA: " + nameA + " \n");
}

}  // namespace
