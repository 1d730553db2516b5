#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../support/simulated_instrument.h"
#include "instrument/engine.h"

// Seeded sessions with the engine against the simulated instrument, and the checks of what
// must hold after each: what the engine reported against what the instrument holds.

namespace simulation {

struct SessionResult {
  std::uint64_t seed = 0;
  std::string description;          // the job and the faults, for a failing seed
  std::vector<std::string> broken;  // what did not hold
  std::size_t faults = 0;           // faults drawn for the session
};

/// Draws a session from `seed`, runs it and checks it.
SessionResult runSession(std::uint64_t seed);

/// A send of many programs to an instrument without faults that drops, holds or answers
/// only after storing what comes while it stores, drawn from `seed`: every program must be
/// verified, and the send's time on the virtual clock stay near its floor (the storing of
/// each program, the round trips of the backup and the read-backs, the cable's time).
struct PaceResult {
  std::uint64_t seed = 0;
  std::string description;
  std::vector<std::string> broken;
  double ratio = 0;  // the send's time over its floor
};
PaceResult runPaceSession(std::uint64_t seed);

}  // namespace simulation
