// The engine against thousands of simulated instruments, each session drawn from a seed:
// every job, every mix of faults, stops at random moments. A failing session prints its
// seed; SGRENUM_SIMULATION_SEED=N runs that one alone, SGRENUM_SIMULATION_SESSIONS=N
// sets how many run (from seed 1).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sessions.h"

#ifndef SGRENUM_SIMULATION_SESSIONS
#define SGRENUM_SIMULATION_SESSIONS 10000
#endif

namespace {

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoull(value) : otherwise;
}

TEST(Simulation, EverySessionKeepsWhatTheEngineReports) {
  const std::uint64_t only = fromEnvironment("SGRENUM_SIMULATION_SEED", 0);
  const std::uint64_t first = only != 0 ? only : 1;
  const std::uint64_t count =
      only != 0 ? 1 : fromEnvironment("SGRENUM_SIMULATION_SESSIONS", SGRENUM_SIMULATION_SESSIONS);
  std::size_t faults = 0;
  std::size_t failures = 0;
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const simulation::SessionResult result = simulation::runSession(seed);
    faults += result.faults;
    if (result.broken.empty()) continue;
    ++failures;
    std::string what;
    for (const std::string& broken : result.broken) what += "\n  " + broken;
    ADD_FAILURE() << "seed " << seed << " (" << result.description << "):" << what
                  << "\n  replay: SGRENUM_SIMULATION_SEED=" << seed;
    if (failures == 10) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << count << " sessions, " << faults << " faults drawn, " << seconds << " s, "
            << static_cast<double>(count) / seconds << " sessions a second\n";
}

// Sends of 32 to 128 programs to instruments without faults that drop, hold or answer
// only after storing what comes while they store: each verified, each within 1.1 times
// its floor on the virtual clock. SGRENUM_PACE_SEED=N runs one alone.
TEST(Simulation, EverySendKeepsToTheInstrumentsPace) {
  const std::uint64_t only = fromEnvironment("SGRENUM_PACE_SEED", 0);
  const std::uint64_t first = only != 0 ? only : 1;
  const std::uint64_t count = only != 0 ? 1 : fromEnvironment("SGRENUM_PACE_SESSIONS", 200);
  double worst = 0;
  std::uint64_t worstSeed = 0;
  std::size_t failures = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const simulation::PaceResult result = simulation::runPaceSession(seed);
    if (result.ratio > worst) {
      worst = result.ratio;
      worstSeed = seed;
    }
    std::string what;
    for (const std::string& broken : result.broken) what += "\n  " + broken;
    if (result.ratio > 1.1) what += "\n  took " + std::to_string(result.ratio) + " times its floor";
    if (what.empty()) continue;
    ADD_FAILURE() << "seed " << seed << " (" << result.description << "):" << what
                  << "\n  replay: SGRENUM_PACE_SEED=" << seed;
    if (++failures == 10) break;
  }
  std::cout << count << " paced sends, the slowest " << worst << " times its floor (seed "
            << worstSeed << ")\n";
}

}  // namespace
