#include "sysex/program.h"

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
    EXPECT_EQ(sysex::refersTo(payload, 8), c.layerA || c.layerB);
    EXPECT_EQ(sysex::renumberLayer(payload, sysex::kLayerAStart, 8, 44), c.layerA);
    EXPECT_EQ(sysex::renumberLayer(payload, sysex::kLayerBStart, 8, 44), c.layerB);
    EXPECT_EQ(payload, expected);
  }
}

TEST(SwapLayer, ExchangesBothDirectionsInOnePass) {
  struct Case {
    fixture::ProgramRecipe recipe;
    bool layerA;
    bool layerB;
  };
  const Case cases[] = {
      {{.layerAFirst = 8, .layerASecond = 44}, true, false},  // both directions in one layer
      {{.layerAFirst = 44, .layerASecond = 44}, true, false},
      {{.layerBFirst = 8, .layerBSecond = 3}, false, true},
      {{.layerAFirst = 3, .layerBSecond = 44}, false, true},
      {{.layerAFirst = 3, .layerASecond = 7, .layerBFirst = 9}, false, false},
  };
  for (const Case& c : cases) {
    sysex::Payload payload = fixture::makePayload(c.recipe);
    sysex::Payload expected = payload;
    for (std::size_t position : {34, 99, 2082, 2147}) {
      if (expected[position] == 8) {
        expected[position] = 44;
      } else if (expected[position] == 44) {
        expected[position] = 8;
      }
    }
    EXPECT_EQ(sysex::swapLayer(payload, sysex::kLayerAStart, 8, 44), c.layerA);
    EXPECT_EQ(sysex::swapLayer(payload, sysex::kLayerBStart, 8, 44), c.layerB);
    EXPECT_EQ(payload, expected);
  }
}

TEST(LayerReferences, ReadsTheFourPositions) {
  sysex::Payload payload = fixture::makePayload(
      {.layerAFirst = 1, .layerASecond = 2, .layerBFirst = 3, .layerBSecond = 200});
  EXPECT_EQ(sysex::layerReferences(payload, sysex::kLayerAStart),
            (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(sysex::layerReferences(payload, sysex::kLayerBStart),
            (std::array<std::uint8_t, 2>{3, 200}));
}

TEST(LayerName, NameBytesCannotDriveTheTerminal) {
  sysex::Payload payload = fixture::makePayload({.layerBName = "Bass"});
  const std::string raw = "\x1b[2J\x07Pad\x7f\xc3\xa9\x01~ Z";
  std::copy(raw.begin(), raw.end(), payload.begin() + 418);
  payload[418 + 18] = 0x9B;  // a one-byte control sequence introducer
  EXPECT_EQ(sysex::layerName(payload, sysex::kLayerAStart), "?[2J?Pad????~ Z   ?");
  // Layer B's name starts 2,048 bytes later; zero padding shows as spaces.
  EXPECT_EQ(sysex::layerName(payload, sysex::kLayerBStart), "Bass               ");
}

TEST(LocationText, NamesTheProgramOrTheEditBuffer) {
  const SysExHdr header{{1, 0x30, 2}, 9, 1};
  EXPECT_EQ(sysex::locationText(sysex::MessageKind::program, header), "A2 P2");
  EXPECT_EQ(sysex::locationText(sysex::MessageKind::editBuffer, header), "Edit buffer");
}

}  // namespace
