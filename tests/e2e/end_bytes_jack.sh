#!/usr/bin/env bash
# -send of files whose programs end oddly, over a JACK server of its own and the instrument
# double: every program goes out as the run writes it, with the end bytes 00 F7, whatever
# the file holds in their place; an F0 where an end byte should stand is the next
# program's start. The double must end holding whole programs, each where it belongs.
# (`end_bytes.sh` reads the same files through the run and -l.)
#
# Environment, beyond lib.sh's: INSTRUMENT_DOUBLE (the double's binary).

# shellcheck source=tests/e2e/private_shm.sh
source "$(dirname "$0")/private_shm.sh"

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
: "${INSTRUMENT_DOUBLE:?}"

# --- The JACK server and the double ------------------------------------------------------
# shellcheck source=tests/e2e/jack.sh
source "$(dirname "$0")/jack.sh"
start_jack

# talk MEMORY TOOL ARGS...: runs the tool twice, each time against a fresh double holding
# MEMORY: once with the streams apart (the double's memory after it is $TOP/held.syx, its
# log $TOP/held.log), once with both into one file.
talk() {
  local memory=$1
  shift
  cd "$TOP" || exit 1
  rm -rf run merged
  cp -a setup run
  cp -a setup merged
  start_double "$memory"
  (cd run && $RUNNER "$SGRENUM" "$@" >../got.out 2>../got.err)
  GOT_STATUS=$?
  stop_double
  mv "$TOP/saved.syx" "$TOP/held.syx"
  mv "$TOP/double.log" "$TOP/held.log"
  start_double "$memory"
  (cd merged && $RUNNER "$SGRENUM" "$@" >../got.merged 2>&1)
  GOT_MERGED_STATUS=$?
  stop_double
  cd run || exit 1
}

# --- The cases -----------------------------------------------------------------------------
# The instrument holds U1; the file to send holds its P1, P2 and P3 renumbered.
fixture "$TOP/memory.syx" --repeat 128 'a34=8' 'b99=8' 'a99=8' -
"$SGRENUM" -q -f U8 -t U12 -o "$TOP/renumbered.syx" "$TOP/memory.syx"
head -c $((3 * 4690)) "$TOP/renumbered.syx" >"$TOP/programs.syx"
{ cat "$TOP/programs.syx"; tail -c +$((3 * 4690 + 1)) "$TOP/memory.syx"; } >"$TOP/want-held.syx"

# ended N END: the file's program N (1 to 3) with END (printf's escapes; "" for none) in
# place of its two end bytes.
ended() { tail -c +$((($1 - 1) * 4690 + 1)) "$TOP/programs.syx" | head -c 4688; printf '%b' "$2"; }
whole() { tail -c +$((($1 - 1) * 4690 + 1)) "$TOP/programs.syx" | head -c 4690; }

# sent_whole: new.syx, made by the case, is sent: the three programs reach the instrument,
# each once and whole, and are verified.
sent_whole() {
  talk "$TOP/memory.syx" -s -send new.syx -port prophet -pause 20 -backup b.syx
  expect_status 0
  echo 'Verified 3 of 3 programs.' | expect_out
  verify
  expect_held "$TOP/want-held.syx"
  expect_file b.syx <(head -c $((3 * 4690)) "$TOP/memory.syx")
  [ "$(grep -c '^program' "$TOP/held.log")" -eq 3 ] ||
    fail "the instrument heard other than three programs: $(grep -v '^request' "$TOP/held.log")"
}
expect_held() { cmp -s "$TOP/held.syx" "$1" || fail "the instrument holds other programs than $1"; }

for end in '\x00\x80' '\xf7\xf7' '\x00' '\xf7' ''; do
  new_case "-send: the first program ending '$end', then two others"
  { ended 1 "$end"; whole 2; whole 3; } >new.syx
  sent_whole
  new_case "-send: the last program ending '$end', at the end of the file"
  { whole 1; whole 2; ended 3 "$end"; } >new.syx
  sent_whole
done

finish
