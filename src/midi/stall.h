#pragma once

#include <chrono>

// Whether a JACK server still runs, told from when it last made a cycle: a running server
// makes one every few milliseconds. Only its inputs come from JACK, so that its edges can
// be tried without a server.

namespace midi {

using StallClock = std::chrono::steady_clock;

/// The longest a running JACK server goes without a cycle. It may stop its cycles for as
/// long as its client timeout (0.5 s by default, 2 s in the tests) while it waits for a
/// client that died: this is longer than both.
inline constexpr std::chrono::milliseconds kLongestCycleGap{2500};

/// What a look at the server finds: its last cycle began at `lastCycle`, the look before
/// this one was at `lastLook`, and this one is at `now`.
struct CycleLook {
  StallClock::time_point lastCycle;
  StallClock::time_point lastLook;
  StallClock::time_point now;
};

/// False once the server made no cycle for kLongestCycleGap. A look long after the one
/// before it (half that gap) says nothing yet: this process did not run meanwhile, and a
/// server starved beside it has not had its turn either.
bool serverRuns(const CycleLook& look);

}  // namespace midi
