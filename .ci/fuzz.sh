#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from
# the seed corpus, and prints libFuzzer's own count and rate of inputs. Any finding (a
# crash, a sanitizer report, a failed check) fails the run; the input that caused it is
# left in build/fuzz/artifacts/, and replaying it shows the fault again:
#   build/fuzz/fuzz/run_fuzzer build/fuzz/artifacts/run_fuzzer-crash-...
# or, in the ordinary test build, build/debug/fuzz/run_fuzzer_replay FILE.
#
#   .ci/fuzz.sh [SECONDS]     (make fuzz FUZZ_SECONDS=3600 for a long run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

tools/install-packages clang libclang-rt-14-dev

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2
mkdir -p build/fuzz/artifacts
for target in block_fuzzer run_fuzzer; do
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus/"
  echo "fuzzing $target for ${seconds}s"
  status=0
  ./build/fuzz/fuzz/$target -max_total_time="$seconds" -max_len=20000 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/$target- "$corpus" \
    >build/fuzz/$target.log 2>&1 || status=$?
  rm -rf "$corpus"
  grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec))' build/fuzz/$target.log || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 build/fuzz/$target.log
    echo "$target found a fault (status $status); see build/fuzz/artifacts/"
    exit 1
  fi
done
