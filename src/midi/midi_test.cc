#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "midi/stall.h"
#include "midi/system.h"

namespace midi {
namespace {

using std::chrono::milliseconds;

struct StallCase {
  const char* name;
  milliseconds sinceCycle;  // now - lastCycle
  milliseconds sinceLook;   // now - lastLook
  bool runs;
};

TEST(Stall, ARunningServerIsOneThatCycledWithinTheGapWhileThisProcessLooked) {
  const StallCase cases[] = {
      {"a cycle just now", milliseconds(0), milliseconds(20), true},
      {"a cycle a moment short of the gap", kLongestCycleGap - milliseconds(1), milliseconds(20),
       true},
      {"no cycle for the whole gap", kLongestCycleGap, milliseconds(20), false},
      {"no cycle for longer", kLongestCycleGap * 4, milliseconds(20), false},
      {"a look half the gap after the last", kLongestCycleGap, kLongestCycleGap / 2, false},
      {"a look longer than half the gap after the last: starved, no judgement",
       kLongestCycleGap * 4, kLongestCycleGap / 2 + milliseconds(1), true},
      {"a cycle stamped after this look's clock was read", milliseconds(-3), milliseconds(20),
       true},
  };
  const StallClock::time_point now = StallClock::now();
  for (const StallCase& each : cases) {
    EXPECT_EQ(serverRuns({now - each.sinceCycle, now - each.sinceLook, now}), each.runs)
        << each.name;
  }
}

// The stamp is taken under the queue's lock: once takeBy(limit) came back empty at or
// after `limit`, no event stamped before `limit` turns up in a later take.
TEST(Inbox, NothingStampedBeforeAnEmptyTakesLimitComesLater) {
  Inbox inbox;
  std::atomic<bool> ending{false};
  // Two putters, so that one often waits for the lock while the other or the taker holds it.
  auto putting = [&] {
    while (!ending.load()) inbox.put({0xF8});
  };
  std::thread first(putting);
  std::thread second(putting);
  int emptyTakes = 0;
  int late = 0;
  const Clock::time_point end = Clock::now() + milliseconds(400);
  while (Clock::now() < end) {
    const Clock::time_point limit = Clock::now();
    if (!inbox.takeBy(limit).empty()) continue;
    ++emptyTakes;
    for (const Arrival& later : inbox.takeBy(Clock::now())) {
      if (later.at < limit) ++late;
    }
  }
  ending = true;
  first.join();
  second.join();
  EXPECT_EQ(late, 0) << "events stamped before an empty take's limit came later (" << emptyTakes
                     << " empty takes)";
}

TEST(Inbox, TakesAllThatCameInOrderWithTheirStamps) {
  Inbox inbox;
  const Clock::time_point before = Clock::now();
  inbox.put({0xF0, 0x01, 0xF7});
  inbox.put({0x90, 0x40, 0x7F});
  const std::deque<Arrival> taken = inbox.takeBy(Clock::now());
  ASSERT_EQ(taken.size(), 2U);
  EXPECT_EQ(taken[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
  EXPECT_EQ(taken[1].bytes, (std::vector<std::uint8_t>{0x90, 0x40, 0x7F}));
  EXPECT_GE(taken[0].at, before);
  EXPECT_LE(taken[0].at, taken[1].at);
  EXPECT_TRUE(inbox.takeBy(Clock::now()).empty());
}

}  // namespace
}  // namespace midi
