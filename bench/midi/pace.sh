#!/usr/bin/env bash
# The pace of a verified send from the command line, against its floor, over a JACK server
# of its own (the dummy driver): 128 changed programs to the instrument double storing each
# in 50, 150 and 400 ms, dropping or holding what comes meanwhile, at the default pause and
# at -pause 0. The floor is what the instrument needs: 128 times its storing time, and the
# round trips of the backup and of the read-back, each as long as a fetch of the 128
# programs from the double that does not store.
#   bench/midi/pace.sh [BUILD] [ROUNDS]      (BUILD: build/release, made when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
rounds=${2:-1}
if [ ! -x "$build/sgrenum" ] || [ ! -x "$build/tests/instrument_double" ]; then make release >/dev/null; fi
# shellcheck source=bench/midi/jack_server.sh
. bench/midi/jack_server.sh
"$build/tests/make_fixture" "$work/memory.syx" --repeat 128 a34=8
"$build/sgrenum" -q -f U8 -t U12 -o "$work/renumbered.syx" "$work/memory.syx"

now() { date +%s.%N; }
# double STORE_MS KIND: starts the double on the memory, waits until it listens
double() {
  rm -f "$work/ready" "$work/held.syx"
  "$build/tests/instrument_double" --memory "$work/memory.syx" --save "$work/held.syx" \
    --ready "$work/ready" --store-ms "$1" --while-storing "$2" &
  pid=$!
  while [ ! -f "$work/ready" ]; do sleep 0.05; done
}
stop_double() {
  kill "$pid"
  wait "$pid" || true
}

double 0 answers
rm -f "$work/fetched.syx"
start=$(now)
"$build/sgrenum" -q -fetch U1 -port prophet -o "$work/fetched.syx"
trips=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')
stop_double
printf 'round trips of 128 requests (a fetch): %.2f s\n' "$trips"
printf '%-8s %-6s %-10s %8s %8s %7s\n' storing kind pause seconds floor ratio
for store in 50 150 400; do
  for kind in drops holds; do
    for pause in default 0; do
      for round in $(seq "$rounds"); do
        double "$store" "$kind"
        pausing=()
        [ "$pause" = default ] || pausing=(-pause "$pause")
        start=$(now)
        "$build/sgrenum" -q -send "$work/renumbered.syx" -port prophet "${pausing[@]}" \
          -backup "$work/backup-$store-$kind-$pause-$round.syx" || echo "the send failed: $?"
        took=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')
        stop_double
        cmp -s "$work/held.syx" "$work/renumbered.syx" || echo "the double does not hold the file"
        floor=$(awk -v n=128 -v ms="$store" -v t="$trips" 'BEGIN { print n * ms / 1000 + 2 * t }')
        printf '%-8s %-6s %-10s %8.2f %8.2f %6.2fx\n' "${store}ms" "$kind" "$pause" "$took" \
          "$floor" "$(awk -v a="$took" -v b="$floor" 'BEGIN { print a / b }')"
      done
    done
  done
done
