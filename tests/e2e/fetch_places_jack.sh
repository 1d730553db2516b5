#!/usr/bin/env bash
# -fetch of places as the tool names them, over a real MIDI stack: a JACK server of its own
# with the dummy driver and the instrument double. A fetch of ranges and banks gives the
# double's programs byte for byte; a fetch that misses places names them in a Missing line,
# and that line, given to -fetch as it stands, fetches them; a text that names no place,
# and an output that exists, ask the instrument nothing. Each run compares the streams
# apart and merged, the status and the files left.
#
# Environment, beyond lib.sh's: INSTRUMENT_DOUBLE (the double's binary).

# shellcheck source=tests/e2e/private_shm.sh
source "$(dirname "$0")/private_shm.sh"

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
: "${INSTRUMENT_DOUBLE:?}"
# shellcheck source=tests/e2e/jack.sh
source "$(dirname "$0")/jack.sh"
start_jack

# heard PATTERN: how many lines the double logged that match PATTERN.
heard() { grep -c -- "$1" "$TOP/held.log" 2>/dev/null || true; }

# Each run of the tool has a limit of its own: one that hangs fails its case by name.
TOOL_LIMIT=30
limited() { timeout -s KILL "$TOOL_LIMIT" "$@"; }
no_hang() { [ "$1" != 137 ] || fail "the tool hung: still running after $TOOL_LIMIT s"; }

# talk 'DOUBLE ARGS' TOOL ARGS...: runs the tool twice against a fresh double holding
# memory.syx, once with the streams apart (the double's log then in $TOP/held.log), once
# merged.
talk() {
  local double_args=$1
  shift
  cd "$TOP" || exit 1
  rm -rf run merged
  cp -a setup run
  cp -a setup merged
  # shellcheck disable=SC2086
  start_double "$TOP/memory.syx" $double_args
  (cd run && limited "$SGRENUM" "$@" >../got.out 2>../got.err)
  GOT_STATUS=$?
  no_hang "$GOT_STATUS"
  stop_double
  mv "$TOP/double.log" "$TOP/held.log"
  # shellcheck disable=SC2086
  start_double "$TOP/memory.syx" $double_args
  (cd merged && limited "$SGRENUM" "$@" >../got.merged 2>&1)
  GOT_MERGED_STATUS=$?
  no_hang "$GOT_MERGED_STATUS"
  stop_double
  cd run || exit 1
}

usage_text_out() { banner "$PROGRAM_NAME"; echo; }
usage_text_err() { usage_line "$PROGRAM_NAME"; listing; }

# The double holds U1 and U2, each program of its own.
fixture "$TOP/memory.syx" --repeat 256 a34=8 - - - - - - -
BLOCK=4690
# programs FIRST COUNT: the COUNT programs of memory.syx from FIRST (0 is U1 P1, 128 U2 P1).
programs() { tail -c +$(($1 * BLOCK + 1)) "$TOP/memory.syx" | head -c $(($2 * BLOCK)); }

new_case "-fetch of a run and a bank gives those programs of the double, in order"
talk "" -fetch 'U1 P20-P128, U2' -port prophet -o got.syx
expect_status 0
printf 'Received 237 of 237 programs.\nSaved in got.syx.\n' | expect_out
verify
expect_file got.syx <(programs 19 237)
[ "$(heard '^request U1 P19$')" -eq 0 ] || fail "U1 P19 was asked for"

new_case "-fetch of single programs of several banks, in the order named"
talk "" -s -fetch 'U2 P128,U1 P1 , U2 P1' -port prophet -o got.syx
expect_status 0
printf 'Received 3 of 3 programs.\n' | expect_out
verify
expect_file got.syx <(programs 255 1; programs 0 1; programs 128 1)

# U1 P20-P22 never answer: three in a row give up what is left of that part of U1, which
# is named by its places, not as U1; U2 P5-P6 never answer among answers.
MISSING='U1 P20-P22, U2 P5-P6'
new_case "a fetch that misses places names them by their places"
talk "--silent 0:19-21 --silent 1:4-5" -fetch 'U1 P20-P22, U2 P1-P10' -port prophet -o got.syx
expect_status 1
printf 'Received 8 of 13 programs. Missing: %s\nSaved in got.syx.\n' "$MISSING" | expect_out
verify
expect_file got.syx <(programs 128 4; programs 134 4)

new_case "the Missing line, fetched again as it stands, gives the places it names"
talk "" -fetch "$MISSING" -port prophet -o again.syx
expect_status 0
printf 'Received 5 of 5 programs.\nSaved in again.syx.\n' | expect_out
verify
expect_file again.syx <(programs 19 3; programs 132 2)

# A text that names no place, or a place twice, ends at the parser: the usage text, status
# 2, nothing asked and no file.
for text in 'U1 P0' 'U1 P9-P5' 'u1 p5' 'U1 P1-P5, U1 P5' 'U1,'; do
  new_case "-fetch '$text' asks nothing"
  talk "" -fetch "$text" -port prophet -o got.syx
  expect_status 2
  usage_text_out | expect_out
  case $text in
    'U1 P0') line='U1 P0: programs are P1-P128' ;;
    'U1 P9-P5') line='U1 P9-P5 runs backwards' ;;
    'U1 P1-P5, U1 P5') line='U1 P5 is named twice' ;;
    *) line='places are banks U1-U4, F1-F4 and A1-A4, programs as U1 P5, runs as U1 P20-P128, and edit, comma-separated' ;;
  esac
  message="invalid value \"$text\" for flag -fetch: $line"
  { printf '%s\n' "$message"; usage_text_err; } | expect_err
  { printf '%s\n' "$message"; usage_text_out; usage_text_err; } | expect_merged
  verify
  expect_no_file got.syx
  [ "$(heard request)" -eq 0 ] || fail "the instrument was asked"
done

new_case "-fetch of places into a file that exists asks nothing and leaves the file"
printf 'mine' >got.syx
talk "" -fetch 'U1 P5-P9, edit' -port prophet -o got.syx
expect_status 1
echo 'open got.syx: File exists' | expect_err
verify
expect_file got.syx <(printf 'mine')
[ "$(heard request)" -eq 0 ] || fail "the instrument was asked"

finish
