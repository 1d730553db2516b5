#include "command/options.h"

#include <gtest/gtest.h>

namespace {

// The pause's bounds, both ends taken and one past each refused.
TEST(PauseValue, TakesWholeMillisecondsFrom0To2000) {
  for (const char* taken : {"0", "1", "2000"}) {
    PauseValue pause;
    EXPECT_FALSE(pause.Set(taken)) << taken;
    ASSERT_TRUE(pause.milliseconds) << taken;
    EXPECT_EQ(std::to_string(*pause.milliseconds), taken);
  }
  for (const char* refused : {"2001", "-1", "", "1.5", "20ms"}) {
    PauseValue pause;
    EXPECT_TRUE(pause.Set(refused)) << refused;
  }
}

}  // namespace
