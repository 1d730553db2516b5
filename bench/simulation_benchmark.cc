// Simulated sessions with the instrument a second: the engine and the simulated instrument
// together, over the same seeds the tests run.

#include <benchmark/benchmark.h>

#include "../tests/simulation/sessions.h"

namespace {

void simulatedSessions(benchmark::State& state) {
  std::uint64_t seed = 1;
  std::size_t broken = 0;
  for (auto _ : state) {
    broken += simulation::runSession(seed++).broken.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["broken"] = static_cast<double>(broken);
}
BENCHMARK(simulatedSessions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
