#!/usr/bin/env bash
# The time of a verified send of 128 changed programs from the command line, over a JACK
# server of its own (the dummy driver), to the instrument double storing each in 150 ms,
# with the pause at 100 ms: the same send as page_send.test.js makes on the page.
#   bench/midi/send_128.sh [BUILD] [ROUNDS]      (BUILD: build/debug)
set -euo pipefail
build=${1:-build/debug}
rounds=${2:-3}
# shellcheck source=bench/midi/jack_server.sh
. "$(dirname "$0")/jack_server.sh"
"$build/tests/make_fixture" "$work/memory.syx" --repeat 128 a34=8
"$build/sgrenum" -q -f U8 -t U12 -o "$work/renumbered.syx" "$work/memory.syx"
for round in $(seq "$rounds"); do
  rm -f "$work/ready"
  "$build/tests/instrument_double" --memory "$work/memory.syx" --save "$work/held.syx" \
    --ready "$work/ready" --log "$work/heard.log" --store-ms 150 &
  double=$!
  while [ ! -f "$work/ready" ]; do sleep 0.05; done
  start=$(date +%s.%N)
  "$build/sgrenum" -s -send "$work/renumbered.syx" -port prophet -pause 100 \
    -backup "$work/backup-$round.syx"
  end=$(date +%s.%N)
  kill "$double"
  wait "$double"
  cmp -s "$work/held.syx" "$work/renumbered.syx" || echo "the double does not hold the file"
  printf 'command line: %.2f s, %s programs sent\n' "$(awk "BEGIN { print $end - $start }")" \
    "$(grep -c '^program' "$work/heard.log")"
done
