// Throughput of the packed 7-bit codec on one Program Data payload.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sysex/block.h"
#include "sysex/codec.h"

namespace {

// The fixed seed gives the same bytes in every run, so timings can be compared. Each byte keeps
// the low 8 bits of one generator output.
std::vector<std::uint8_t> randomBytes(std::size_t length) {
  std::mt19937 random(4690);
  std::vector<std::uint8_t> bytes(length);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// The packed input and the target are made before the loop, so an iteration times unpackInto
// alone, with no vector set up in it.
void unpackBlock(benchmark::State& state) {
  std::vector<std::uint8_t> packed = pack_sysex(randomBytes(sysex::kPayloadLength));
  sysex::Payload payload;
  for (auto _ : state) {
    unpackInto(packed, payload);
    // Together these two calls make the compiler treat the payload as read after each pass;
    // without them it could drop the stores, or the whole unpacking, as unused.
    benchmark::DoNotOptimize(payload.data());
    benchmark::ClobberMemory();
  }
  // The rate counts input bytes: packed ones here, payload ones in packBlock, so the two figures
  // have different bases.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size()));
}

void packBlock(benchmark::State& state) {
  std::vector<std::uint8_t> payload = randomBytes(sysex::kPayloadLength);
  std::array<std::uint8_t, sysex::kPackedLength> packed;
  for (auto _ : state) {
    packInto(payload, packed);
    benchmark::DoNotOptimize(packed.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

// The allocating forms, as the tests and tools use them.
void unpackSysexVector(benchmark::State& state) {
  std::vector<std::uint8_t> packed = pack_sysex(randomBytes(sysex::kPayloadLength));
  // The returned vector is built and destroyed within the iteration, so its allocation is part of
  // the time.
  for (auto _ : state) benchmark::DoNotOptimize(unpack_sysex(packed));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size()));
}

void packSysexVector(benchmark::State& state) {
  std::vector<std::uint8_t> payload = randomBytes(sysex::kPayloadLength);
  for (auto _ : state) benchmark::DoNotOptimize(pack_sysex(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

}  // namespace

BENCHMARK(unpackBlock);
BENCHMARK(packBlock);
BENCHMARK(unpackSysexVector);
BENCHMARK(packSysexVector);
BENCHMARK_MAIN();
