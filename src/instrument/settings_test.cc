#include "instrument/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

// One rule: what the command line takes is what the page's field keeps as it is; what the
// command line refuses the field rounds into the bounds, or takes the default for.
TEST(Pause, OneRuleForBothFaces) {
  const std::pair<const char*, long long> cases[] = {
      {"100", 100}, {"0", 0},     {"2000", 2000}, {"5000", 2000}, {"-5", 0},
      {"", 100},    {"abc", 100}, {"12.6", 13},   {" 40 ", 40},   {"1e3", 1000},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(instrument::pauseFrom(text), want) << text;
    if (const std::optional<instrument::Millis> exact = instrument::exactPause(text)) {
      EXPECT_EQ(*exact, want) << text;
    }
  }
  for (const char* taken : {"0", "1", "2000"}) EXPECT_TRUE(instrument::exactPause(taken)) << taken;
  for (const char* refused : {"2001", "-1", "", "1.5", "20ms", " 40 ", "+5"}) {
    EXPECT_FALSE(instrument::exactPause(refused)) << refused;
  }
}

TEST(Settings, AssembledFromTheChoices) {
  const instrument::Settings chosen =
      instrument::settingsFor({250, true, "Prophet X", 42, "Prophet X in"}, 0);
  EXPECT_EQ(chosen.pause, 250);
  EXPECT_TRUE(chosen.cable);
  EXPECT_EQ(chosen.portName, "Prophet X");
  EXPECT_EQ(chosen.inputName, "Prophet X in");
  EXPECT_EQ(chosen.localMillis, 42);
  EXPECT_EQ(chosen.handOverAhead, 0);
  EXPECT_EQ(instrument::settingsFor({}, 10).pause, instrument::kDefaultPauseMs);
}

}  // namespace
