#!/usr/bin/env bash
# The command line's talk with the instrument over a real MIDI stack: a JACK server of its
# own with the dummy driver, and the instrument double (the simulated instrument of the
# engine's simulation behind JACK MIDI ports, through RtMidi). Each case starts the double
# with a memory of its own, runs the real binary, stops the double and compares the
# streams, the status, the files left and what the double holds at the end.
#
# Environment, beyond lib.sh's: INSTRUMENT_DOUBLE (the double's binary).

# shellcheck source=tests/e2e/private_shm.sh
source "$(dirname "$0")/private_shm.sh"

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
: "${INSTRUMENT_DOUBLE:?}"

# --- The JACK server, started here and stopped at the end --------------------------------
# shellcheck source=tests/e2e/jack.sh
source "$(dirname "$0")/jack.sh"
start_jack

# --- The double ----------------------------------------------------------------------------
# heard PATTERN: how many lines the double logged that match PATTERN.
heard() { grep -c -- "$1" "$TOP/double.log" 2>/dev/null || true; }

# await COUNT PATTERN: waits until the double has logged COUNT lines matching PATTERN.
await() {
  for _ in $(seq 600); do
    [ "$(heard "$2")" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "the double never heard $1 of $2"
}

# Each run of the tool has a limit of its own: one that hangs fails its case by name, long
# before the suite's own limit.
TOOL_LIMIT=30
limited() { timeout -s KILL "$TOOL_LIMIT" "$@"; }
# no_hang STATUS: fails the case when STATUS is that of a run its limit ended.
no_hang() { [ "$1" != 137 ] || fail "the tool hung: still running after $TOOL_LIMIT s"; }

# talk MEMORY 'DOUBLE ARGS' TOOL ARGS...: runs the tool twice, each time against a fresh
# double holding MEMORY: once with the streams apart (the double's memory after it is
# $TOP/held.syx, its log $TOP/held.log), once with both into one file.
talk() {
  local memory=$1 double_args=$2
  shift 2
  cd "$TOP" || exit 1
  rm -rf run merged
  cp -a setup run
  cp -a setup merged
  # shellcheck disable=SC2086
  start_double "$memory" $double_args
  # shellcheck disable=SC2086  # RUNNER: none, or a command and its words
  (cd run && limited $RUNNER "$SGRENUM" "$@" >../got.out 2>../got.err)
  GOT_STATUS=$?
  no_hang "$GOT_STATUS"
  stop_double
  mv "$TOP/saved.syx" "$TOP/held.syx"
  mv "$TOP/double.log" "$TOP/held.log"
  # shellcheck disable=SC2086
  start_double "$memory" $double_args
  # shellcheck disable=SC2086
  (cd merged && limited $RUNNER "$SGRENUM" "$@" >../got.merged 2>&1)
  GOT_MERGED_STATUS=$?
  no_hang "$GOT_MERGED_STATUS"
  stop_double
  cd run || exit 1
}

# expect_held EXPECTED: the double held exactly EXPECTED's programs at the end.
expect_held() { cmp -s "$TOP/held.syx" "$1" || fail "the instrument holds other programs than $1"; }

# The instrument holds U1 and U2; every eighth program refers to U8.
fixture "$TOP/memory.syx" --repeat 256 a34=8 - - - - - - -
"$SGRENUM" -q -f U8 -t U12 -o "$TOP/renumbered.syx" "$TOP/memory.syx"
CHANGED=32
ports_of() {
  printf 'input  jack %s-01:out\noutput jack %s:in\n' "$1" "$1"
}

new_case "-ports names the double's input and output"
talk "$TOP/memory.syx" "" -ports
expect_status 0
ports_of "Prophet double" | expect_out
verify

new_case "-fetch U1,U2 gives the double's memory"
talk "$TOP/memory.syx" "" -fetch U1,U2 -port prophet -o got.syx
expect_status 0
printf 'Received 256 of 256 programs.\nSaved in got.syx.\n' | expect_out
verify
expect_file got.syx "$TOP/memory.syx"
expect_held "$TOP/memory.syx"

new_case "-fetch into a file that exists asks nothing"
printf 'mine' >got.syx
talk "$TOP/memory.syx" "" -fetch U1 -port prophet -o got.syx
expect_status 1
echo 'open got.syx: File exists' | expect_err
verify
[ "$(heard request)" -eq 0 ] || fail "the instrument was asked"

new_case "an instrument that does not answer: no file"
talk "$TOP/memory.syx" "--mute yes" -s -fetch edit -port prophet -o got.syx
expect_status 1
echo 'ERROR: The instrument does not answer: check the MIDI connection and that the instrument receives SysEx.' | expect_err
verify
expect_no_file got.syx

new_case "answers that all come cut short: no file, and the line says so"
talk "$TOP/memory.syx" "--cut yes" -s -fetch U1 -port prophet -o got.syx
expect_status 1
echo 'ERROR: The instrument answered, but every answer came cut short: check the MIDI connection (a hub, a long cable or another program on the port can lose bytes).' | expect_err
verify
expect_no_file got.syx

new_case "fetch, renumber, send: the instrument holds the renumbered programs"
cp "$TOP/renumbered.syx" new.syx
talk "$TOP/memory.syx" "" -send new.syx -port prophet -backup before.syx
expect_status 0
expect_out <<EOF
Backup of 256 programs saved in before.syx.
$((256 - CHANGED)) programs are on the instrument already: not sent.
Verified $CHANGED of $CHANGED programs.
EOF
verify
expect_held "$TOP/renumbered.syx"
expect_file before.syx "$TOP/memory.syx"
# Each changed program, and no other: a read-back answered after its wait (a loaded machine)
# sends its program once more.
[ "$(grep '^program' "$TOP/held.log" | sort -u | wc -l)" -eq "$CHANGED" ] ||
  fail "not only the changed programs were sent"

new_case "an instrument slower to store than the pause is verified after resends"
cp "$TOP/renumbered.syx" new.syx
talk "$TOP/memory.syx" "--store-ms 150" -s -send new.syx -port prophet -pause 100 -backup b.syx
expect_status 0
echo "Verified $CHANGED of $CHANGED programs." | expect_out
verify
expect_held "$TOP/renumbered.syx"
[ "$(grep -c '^program' "$TOP/held.log")" -gt "$CHANGED" ] || fail "nothing was resent"

new_case "a place never stored is named, status 1"
cp "$TOP/renumbered.syx" new.syx
talk "$TOP/memory.syx" "--never-stored 0:8" -s -send new.syx -port prophet -pause 0 -backup b.syx
expect_status 1
echo "Verified $((CHANGED - 1)) of $CHANGED programs. Not stored: U1 P9." | expect_out
verify
expect_file b.syx "$TOP/memory.syx"

# A backup the disk cannot hold (a file-size limit): the send ends before any program
# reaches the instrument, and says why.
new_case "a backup that cannot be written lets no program reach the instrument"
cp "$TOP/renumbered.syx" new.syx
printf '#!/bin/sh\nulimit -f 8\nexec "$@"\n' >"$TOP/size-limited"
chmod +x "$TOP/size-limited"
RUNNER="$TOP/size-limited ${RUNNER:-}" talk "$TOP/memory.syx" "" -send new.syx -port prophet -backup b.syx
expect_status 1
echo 'ERROR: Nothing was sent: the backup could not be saved: write b.syx: File too large' | expect_err
verify
expect_no_file b.syx
expect_held "$TOP/memory.syx"
[ "$(grep -c '^program' "$TOP/held.log")" = 0 ] || fail "a program reached the instrument"

# An instrument that holds what comes while it stores, at -pause 0: each program read back
# once stored, none called unanswered, none sent twice.
new_case "an instrument that holds what comes while it stores is verified at -pause 0"
cp "$TOP/renumbered.syx" new.syx
talk "$TOP/memory.syx" "--store-ms 150 --while-storing holds" -s -send new.syx -port prophet -pause 0 -backup b.syx
expect_status 0
echo "Verified $CHANGED of $CHANGED programs." | expect_out
verify
expect_held "$TOP/renumbered.syx"
[ "$(grep -c '^program' "$TOP/held.log")" = "$CHANGED" ] || fail "a program was sent twice"

# As the run and the listing read it, a last program that lacks its end bytes is whole: it
# goes out with them, and is stored.
new_case "a last program lacking its last byte is sent whole"
head -c 4689 "$TOP/renumbered.syx" >new.syx
{ head -c 4690 "$TOP/renumbered.syx"; tail -c +4691 "$TOP/memory.syx"; } >"$TOP/want-held.syx"
talk "$TOP/memory.syx" "" -s -send new.syx -port prophet -backup b.syx
expect_status 0
echo 'Verified 1 of 1 programs.' | expect_out
verify
expect_held "$TOP/want-held.syx"

new_case "programs all on the instrument already: nothing sent, status 2"
cp "$TOP/memory.syx" same.syx
talk "$TOP/memory.syx" "" -send same.syx -port prophet -backup b.syx
expect_status 2
echo 'Backup of 256 programs saved in b.syx.' | expect_out
echo 'NOTE: Nothing was sent: the instrument holds all 256 programs already.' | expect_err
printf 'Backup of 256 programs saved in b.syx.\nNOTE: Nothing was sent: the instrument holds all 256 programs already.\n' |
  expect_merged
verify
expect_file b.syx "$TOP/memory.syx"
[ "$(grep -c '^program' "$TOP/held.log")" -eq 0 ] || fail "a program was sent"

new_case "-all sends programs already there and the instrument's other messages too"
head -c $((8 * 4690)) "$TOP/memory.syx" >all.syx
fixture "$TOP/playlist.syx" other:5c:325
cat "$TOP/playlist.syx" >>all.syx
talk "$TOP/memory.syx" "" -s -send all.syx -port prophet -all -pause 20 -backup b.syx
expect_status 0
echo 'Verified 8 of 8 programs.' | expect_out
verify
[ "$(grep -c '^program' "$TOP/held.log")" -eq 8 ] || fail "not every program was sent"
[ "$(grep -c '^other 325$' "$TOP/held.log")" -eq 1 ] || fail "the playlist was not sent once"
expect_held "$TOP/memory.syx"

new_case "-all of a file with no program sends its message and says so"
cp "$TOP/playlist.syx" only.syx
talk "$TOP/memory.syx" "" -send only.syx -port prophet -all -pause 20
expect_status 0
echo 'Sent 1 message.' | expect_out
verify
[ "$(grep -c '^other 325$' "$TOP/held.log")" -eq 1 ] || fail "the playlist was not sent once"
[ "$(heard request)" -eq 0 ] || fail "a file with no program asked for something"
[ -z "$(ls backup-*.syx 2>/dev/null)" ] || fail "a backup of nothing was made"
expect_held "$TOP/memory.syx"

new_case "a backup that cannot be created: nothing asked, nothing sent"
cp "$TOP/renumbered.syx" new.syx
printf 'mine' >b.syx
talk "$TOP/memory.syx" "" -send new.syx -port prophet -backup b.syx
expect_status 1
echo 'ERROR: Nothing was sent: the backup could not be created: open b.syx: File exists' |
  expect_err
verify
[ -s "$TOP/held.log" ] && fail "the instrument heard something"
expect_file b.syx <(printf 'mine')

new_case "a default backup name taken: the next free one, numbered"
fixture few.syx --repeat 8 a34=8
cp few.syx "$TOP/few.syx"
# The names of the next minute's seconds are taken, as by sends a moment before.
now=$(date +%s)
for second in $(seq 0 60); do
  printf 'mine' >"backup-$(date -d "@$((now + second))" +%Y-%m-%d-%H%M%S).syx"
done
talk "$TOP/memory.syx" "" -send few.syx -port prophet -all -pause 20
expect_status 0
numbered=$(ls backup-*-2.syx 2>/dev/null)
[ "$(echo "$numbered" | grep -c .)" -eq 1 ] || fail "no one numbered backup: $numbered"
printf 'Backup of 8 programs saved in %s.\nVerified 8 of 8 programs.\n' "$numbered" | expect_out
# The merged run made its own backup, perhaps in another second.
merged=$(cd "$TOP/merged" && ls backup-*-2.syx 2>/dev/null)
printf 'Backup of 8 programs saved in %s.\nVerified 8 of 8 programs.\n' "$merged" | expect_merged
# Its second may be another: under the run's name, both runs' files compare.
[ -n "$merged" ] && [ "$merged" != "$numbered" ] && mv "$TOP/merged/$merged" "$TOP/merged/$numbered"
verify
expect_file "$numbered" <(head -c $((8 * 4690)) "$TOP/memory.syx")
[ "$(grep -lx mine backup-*.syx | wc -l)" -eq 61 ] || fail "a taken name was written"
cmp -s <(head -c $((8 * 4690)) "$TOP/held.syx") "$TOP/few.syx" || fail "U1 P1-P8 are not the file's"

new_case "a place that does not answer the backup: nothing sent, no backup left"
cp "$TOP/renumbered.syx" new.syx
talk "$TOP/memory.syx" "--mute yes" -send new.syx -port prophet -backup b.syx
expect_status 1
echo 'ERROR: Nothing was sent: the instrument did not answer the backup request for U1 P1.' |
  expect_err
verify
expect_no_file b.syx
[ "$(grep -c '^program' "$TOP/held.log")" -eq 0 ] || fail "a program was sent"

new_case "-no-read-back sends at the pace only"
fixture few.syx --repeat 8 a34=8
cp few.syx "$TOP/few.syx"
talk "$TOP/memory.syx" "" -send few.syx -port prophet -no-read-back -pause 20
expect_status 0
echo 'Sent 8 messages to Prophet double:in.' | expect_out
verify
[ "$(heard request)" -eq 0 ] || fail "the paced send asked for something"
[ "$(grep -c '^program' "$TOP/held.log")" -eq 8 ] || fail "not every message went out"
cmp -s <(head -c $((8 * 4690)) "$TOP/held.syx") "$TOP/few.syx" || fail "U1 P1-P8 are not the file's"

new_case "-port that names nothing lists the ports"
talk "$TOP/memory.syx" "" -fetch U1 -port korg -o got.syx
expect_status 1
{
  echo 'ERROR: No MIDI output'"'"'s name contains "korg". The MIDI ports:'
  ports_of "Prophet double" | sed 's/^/    /'
} | expect_err
verify
expect_no_file got.syx

# --- Single runs: Ctrl-C in each phase, a port that goes away, the backup's own name ----

# watch_tool: kills $TOOL once it has run for TOOL_LIMIT (its status is then 137, which
# no_hang names); end_watch, once it ended, stops the watchdog.
watch_tool() {
  (
    sleep "$TOOL_LIMIT"
    kill -KILL "$TOOL"
  ) >/dev/null 2>&1 &
  WATCHDOG=$!
}
end_watch() { kill "$WATCHDOG" 2>/dev/null; }

# run_until COUNT PATTERN TOOL ARGS...: starts the tool in the background (TOOL is its
# pid) in a fresh run folder, against a fresh double holding memory.syx (started with
# DOUBLE_ARGS, when set), and returns once the double has heard COUNT lines of PATTERN.
run_until() {
  local count=$1 pattern=$2
  shift 2
  cd "$TOP" || exit 1
  rm -rf run
  cp -a setup run
  # shellcheck disable=SC2086  # DOUBLE_ARGS: the double's words
  start_double "$TOP/memory.syx" ${DOUBLE_ARGS:-}
  # A watchdog of its own, not timeout(1), which passes a signal it gets on twice (to the
  # tool and to its group): a second signal ends the process.
  (cd run && exec "$SGRENUM" "$@" >../got.out 2>../got.err) &
  TOOL=$!
  watch_tool
  await "$count" "$pattern"
}
# interrupt_when COUNT PATTERN TOOL ARGS...: runs the tool as run_until does and sends it
# SIGNAL (INT when unset) once the double has heard COUNT lines of PATTERN.
interrupt_when() {
  run_until "$@"
  kill -"${SIGNAL:-INT}" "$TOOL"
  wait "$TOOL"
  GOT_STATUS=$?
  end_watch
  no_hang "$GOT_STATUS"
  stop_double
  cd run || exit 1
}
single_verify() {
  [ "$GOT_STATUS" = "$WANT_STATUS" ] || fail "status $GOT_STATUS, want $WANT_STATUS"
  compare_stream out
  compare_stream err
}
# How many of the changed places hold their new program.
renumbered_held() {
  local count=0 index
  for index in $(seq 0 255); do
    if ! cmp -s <(tail -c +$((index * 4690 + 1)) "$TOP/saved.syx" | head -c 4690) \
      <(tail -c +$((index * 4690 + 1)) "$TOP/memory.syx" | head -c 4690); then
      cmp -s <(tail -c +$((index * 4690 + 1)) "$TOP/saved.syx" | head -c 4690) \
        <(tail -c +$((index * 4690 + 1)) "$TOP/renumbered.syx" | head -c 4690) ||
        fail "place $index holds neither its old nor its new program"
      count=$((count + 1))
    fi
  done
  echo "$count"
}
# expect_fetched NAME COUNT: NAME holds COUNT programs, each the double's own for its place,
# in the places' order. Not always the first COUNT: under load an answer may come after
# its wait, and its place is asked again after the others.
expect_fetched() {
  local size places
  size=$(wc -c <"$TOP/run/$1")
  [ "$size" = $(($2 * 4690)) ] || fail "$1 holds $size bytes, not $2 programs"
  # Each block's bank and program bytes, as one place number.
  places=$(od -An -v -tu1 -w4690 "$TOP/run/$1" | awk '{ print $5 * 128 + $6 }')
  [ "$places" = "$(sort -n -u <<<"$places")" ] || fail "$1 holds places out of order: $places"
  local index=0 place
  for place in $places; do
    cmp -s <(tail -c +$((index * 4690 + 1)) "$TOP/run/$1" | head -c 4690) \
      <(tail -c +$((place * 4690 + 1)) "$TOP/memory.syx" | head -c 4690) ||
      fail "$1's program $((index + 1)) is not the double's for its place $place"
    index=$((index + 1))
  done
}
# Ctrl-C, a kill and a closed terminal each stop the job the same way, in every phase.
for SIGNAL in INT TERM HUP; do
new_case "SIG$SIGNAL during the backup: nothing sent, no backup left"
cp "$TOP/renumbered.syx" new.syx
interrupt_when 40 '^request' -send new.syx -port prophet -backup b.syx
expect_status 1
echo 'Stopped before sending: nothing was sent.' | expect_out
single_verify
expect_no_file b.syx
cmp -s "$TOP/saved.syx" "$TOP/memory.syx" || fail "the instrument's memory changed"

new_case "SIG$SIGNAL while sending: the backup stays whole, what was sent is counted"
cp "$TOP/renumbered.syx" new.syx
interrupt_when 3 '^program' -send new.syx -port prophet -backup b.syx
expect_status 1
sent=$(sed -n 's/^Stopped after \([0-9]*\) of '"$CHANGED"' messages\.$/\1/p' "$TOP/got.out")
[ -n "$sent" ] || fail "no stop line: $(cat "$TOP/got.out")"
printf 'Backup of 256 programs saved in b.syx.\n%s programs are on the instrument already: not sent.\nStopped after %s of %s messages.\n' \
  $((256 - CHANGED)) "$sent" "$CHANGED" | expect_out
single_verify
expect_file b.syx "$TOP/memory.syx"
[ "$(renumbered_held)" = "$sent" ] || fail "the instrument holds another count than $sent"

# Each program is read back before the next: the last one's read-back, while a double that
# stores for 150 ms holds the request.
new_case "SIG$SIGNAL while reading back"
cp "$TOP/renumbered.syx" new.syx
DOUBLE_ARGS="--store-ms 150 --while-storing holds" \
  interrupt_when "$CHANGED" '^program' -send new.syx -port prophet -pause 0 -backup b.syx
expect_status 1
verified=$(sed -n 's/^Stopped while reading back: \([0-9]*\) of '"$CHANGED"' programs verified\.$/\1/p' "$TOP/got.out")
[ -n "$verified" ] || fail "no stop line: $(cat "$TOP/got.out")"
expect_file b.syx "$TOP/memory.syx"
cmp -s "$TOP/saved.syx" "$TOP/renumbered.syx" || fail "the instrument does not hold every program sent"

new_case "SIG$SIGNAL during a fetch: what came is saved, the line says how far it came"
interrupt_when 40 '^request' -fetch U1,U2 -port prophet -o got.syx
expect_status 1
received=$(sed -n 's/^Stopped: received \([0-9]*\) of 256 programs\.$/\1/p' "$TOP/got.out")
if [ -z "$received" ] || [ "$received" -lt 39 ]; then fail "no stop line: $(cat "$TOP/got.out")"; fi
printf 'Stopped: received %s of 256 programs.\nSaved in got.syx.\n' "$received" | expect_out
single_verify
expect_fetched got.syx "$received"
done
unset SIGNAL

new_case "the terminal closed while sending: the job stops as on SIGHUP, the backup stays whole"
cp "$TOP/renumbered.syx" new.syx
cd "$TOP" || exit 1
rm -rf run "$TOP/hangup"
cp -a setup run
start_double "$TOP/memory.syx"
# The tool's own terminal, both streams on it, gone as a closed window's is.
(cd run && exec "${SGRENUM_RUN_IN_TERMINAL:?}" "$TOP/terminal.out" --hang-up-when "$TOP/hangup" \
  -- timeout --foreground -s KILL "$TOOL_LIMIT" "$SGRENUM" -send new.syx -port prophet -backup b.syx) &
TOOL=$!
await 3 '^program'
touch "$TOP/hangup"
wait "$TOOL"
GOT_STATUS=$?
no_hang "$GOT_STATUS"
stop_double
cd run || exit 1
[ "$GOT_STATUS" = 1 ] || fail "status $GOT_STATUS, want 1"
# Its progress went before it on that line, overwritten.
grep -qF 'Backup of 256 programs saved in b.syx.' "$TOP/terminal.out" ||
  fail "the terminal did not show the backup: $(cat "$TOP/terminal.out")"
expect_file b.syx "$TOP/memory.syx"
held=$(renumbered_held)
if [ "$held" -lt 3 ] || [ "$held" -ge "$CHANGED" ]; then
  fail "$held programs renumbered on the instrument: the send did not stop where it was"
fi

new_case "the double goes away while sending: the port's loss ends the job"
cp "$TOP/renumbered.syx" new.syx
# A double slow to store: the send is under way when it goes.
DOUBLE_ARGS="--store-ms 150 --while-storing holds" \
  run_until 2 '^program' -send new.syx -port prophet -backup b.syx
# It closes its ports as it goes, as a device unplugged leaves its system. (A client
# killed outright may stall a synchronous server: that is the server stopping, below.)
kill -TERM "$DOUBLE"
wait "$DOUBLE" 2>/dev/null
DOUBLE=
wait "$TOOL"
GOT_STATUS=$?
end_watch
no_hang "$GOT_STATUS"
cd run || exit 1
expect_status 1
grep -qE "^ERROR: Sending stopped after [0-9]+ of $CHANGED messages: Prophet double:in was disconnected\.\$" "$TOP/got.err" ||
  fail "no line of the lost port: $(cat "$TOP/got.err")"
[ "$GOT_STATUS" = 1 ] || fail "status $GOT_STATUS"
expect_file b.syx "$TOP/memory.syx"

new_case "on a terminal one progress line is rewritten in place, then cleared"
cd "$TOP" && rm -rf run && cp -a setup run
start_double "$TOP/memory.syx"
(cd run && "$SGRENUM_RUN_IN_TERMINAL" ../got.terminal -- timeout --foreground -s KILL "$TOOL_LIMIT" "$SGRENUM" -fetch U1 -port prophet -o got.syx)
GOT_STATUS=$?
stop_double
cd run || exit 1
[ "$GOT_STATUS" = 0 ] || fail "status $GOT_STATUS"
terminal=$(od -An -c "$TOP/got.terminal" | tr -d ' \n')
progress=${terminal%\\r033\[KReceived128of128programs.\\nSavedingot.syx.\\n}
[ "$progress" != "$terminal" ] || fail "the line is not cleared before the outcome: $terminal"
[[ $progress == \\r* ]] || fail "the progress does not start at the line's start"
[[ $progress == *"(128of128)"* ]] || fail "the progress never came to 128 of 128"
[[ $progress != *\\n* ]] || fail "the progress took more than one line"
expect_file got.syx <(head -c $((128 * 4690)) "$TOP/memory.syx")

new_case "a line break in a port's name forges no line: on a terminal, in a pipe, in a file"
cd "$TOP" && rm -rf run && cp -a setup run
start_double "$TOP/memory.syx" --name $'Prophet\nfake line'
(cd run && "$SGRENUM_RUN_IN_TERMINAL" ../got.terminal -- timeout --foreground -s KILL "$TOOL_LIMIT" "$SGRENUM" -ports)
GOT_STATUS=$?
(cd run && "$SGRENUM_RUN_IN_TERMINAL" ../got.terminal-error -- timeout --foreground -s KILL "$TOOL_LIMIT" "$SGRENUM" -fetch U1 -port $'nothing\nat all' -o got.syx)
GOT_ERROR_STATUS=$?
(cd run && limited "$SGRENUM" -ports) | cat >"$TOP/got.pipe"
pipe_status=${PIPESTATUS[0]}
(cd run && limited "$SGRENUM" -ports >../got.file)
file_status=$?
(cd run && limited "$SGRENUM" -fetch U1 -port $'nothing\nat all' -o got.syx 2>&1) | cat >"$TOP/got.pipe-error"
pipe_error_status=${PIPESTATUS[0]}
(cd run && limited "$SGRENUM" -fetch U1 -port $'nothing\nat all' -o got.syx 2>../got.file-error)
file_error_status=$?
stop_double
cd run || exit 1
[ "$GOT_STATUS:$pipe_status:$file_status" = 0:0:0 ] ||
  fail "statuses $GOT_STATUS (terminal), $pipe_status (pipe), $file_status (file) of -ports"
[ "$GOT_ERROR_STATUS:$pipe_error_status:$file_error_status" = 1:1:1 ] ||
  fail "statuses $GOT_ERROR_STATUS, $pipe_error_status, $file_error_status of the port named nothing"
for got in "$TOP"/got.{terminal,pipe,file}{,-error}; do
  tr -d '\r' <"$got" | grep -q '^fake line' && fail "a forged line in ${got##*/}: $(cat -A "$got")"
done
for got in "$TOP"/got.{terminal,pipe,file}; do
  tr -d '\r' <"$got" | grep -qx 'input  jack Prophet?fake line-01:out' ||
    fail "${got##*/}: the input is not listed as one line: $(cat -A "$got")"
done
for got in "$TOP"/got.{terminal,pipe,file}-error; do
  tr -d '\r' <"$got" | grep -q '^ERROR: No MIDI output.s name contains "nothing?at all"\.' ||
    fail "${got##*/}: the error does not name the port asked for on one line: $(cat -A "$got")"
  tr -d '\r' <"$got" | grep -qx '    output jack Prophet?fake line:in' ||
    fail "${got##*/}: the error's list of ports breaks a name: $(cat -A "$got")"
done
expect_no_file got.syx

new_case "the backup's own name is the local time"
cp "$TOP/renumbered.syx" new.syx
cd "$TOP" && rm -rf run && cp -a setup run
start_double "$TOP/memory.syx"
(cd run && limited "$SGRENUM" -q -send new.syx -port prophet -pause 0 >../got.out 2>../got.err)
GOT_STATUS=$?
stop_double
cd run || exit 1
expect_status 0
single_verify
backups=(backup-*.syx)
if [ "${#backups[@]}" != 1 ] ||
  ! [[ ${backups[0]} =~ ^backup-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.syx$ ]]; then
  fail "no backup of the local time's name: ${backups[*]}"
fi
expect_file "${backups[0]}" "$TOP/memory.syx"

# --- The MIDI system stops under the job: the server killed, or stalled ---------------------
# Only in a /dev/shm of the suite's own: a server killed leaves the machine's JACK a
# registry entry it cannot take back.
if [ -z "${SGRENUM_JACK_PRIVATE_SHM:-}" ]; then
  echo "note: the cases that kill the JACK server need a /dev/shm of their own: not run"
  finish
fi

# The matrix: each phase of a job (the ports' opening, the backup, the send, the read-back,
# a fetch, a restore) with the server killed, the server stopped and the instrument's
# client vanishing, each with no signal, SIGINT, SIGTERM and two signals. Each case has a
# server, a double and a folder of its own (tests/support/jack_fault_case.sh), and runs
# under a limit of its own; the cases run side by side, JACK_CASES_AT_ONCE at a time.
CASES=$TOP/cases
mkdir -p "$CASES"
cp "$TOP/memory.syx" "$TOP/renumbered.syx" "$CASES/"
matrix=()
for phase in opening backup send readback fetch restore; do
  for fault in killed stopped vanished; do
    for signals in none INT TERM two; do matrix+=("$phase $fault $signals"); done
  done
done
# A server killed 15 to 25 ms after the start, as the ports open, crashed the tool in
# JACK's library (closing a client of the server gone); one killed about 120 ms after it,
# before the tool watched the server, was taken for an instrument that did not answer.
for after in 10 14 16 18 22 24 26 30 60 90 120 150; do matrix+=("opening killed none $after"); done
CASE_LIMIT=40
started=$(date +%s%N)
# shellcheck disable=SC2016  # expanded by the inner shell, from its own arguments
printf '%s\n' "${matrix[@]}" |
  CASES=$CASES CHANGED=$CHANGED xargs -P "${JACK_CASES_AT_ONCE:-4}" -L 1 \
    bash -c 'timeout -s KILL '"$CASE_LIMIT"' bash "$0" "$@" || [ $? != 137 ] ||
      echo "FAIL [$1, $2, $3]: the case hung: still running after '"$CASE_LIMIT"' s"' \
    "$(dirname "$0")/../support/jack_fault_case.sh" >"$TOP/matrix.log" 2>&1
echo "the matrix: ${#matrix[@]} cases in $((($(date +%s%N) - started) / 1000000)) ms"
cases=$((cases + ${#matrix[@]}))
[ -n "${SGRENUM_JACK_MATRIX_TIMES:-}" ] && grep '^ok ' "$TOP/matrix.log"
while IFS= read -r line; do
  echo "$line"
  failures=$((failures + 1))
done < <(grep '^FAIL' "$TOP/matrix.log")
[ "$(grep -c '^ok ' "$TOP/matrix.log")" = "${#matrix[@]}" ] ||
  [ "$(grep -c '^FAIL' "$TOP/matrix.log")" -gt 0 ] ||
  fail "the matrix told of $(grep -c '^ok ' "$TOP/matrix.log") of ${#matrix[@]} cases"

# The first signal stops the job and the clients close; a second one that comes as they
# close ends the process, and finds the unfinished backup removed already. (A process
# ended so, its clients open, stalls the synchronous server: a fresh one follows.)
for gap in 0 0.01 0.03; do
  new_case "two signals $gap s apart during the backup: no backup left"
  cp "$TOP/renumbered.syx" new.syx
  run_until 40 '^request' -send new.syx -port prophet -backup b.syx
  kill -INT "$TOOL"
  sleep "$gap"
  kill -INT "$TOOL" 2>/dev/null
  wait "$TOOL"
  GOT_STATUS=$?
  end_watch
  no_hang "$GOT_STATUS"
  kill -KILL "$DOUBLE" 2>/dev/null
  wait "$DOUBLE" 2>/dev/null
  DOUBLE=
  restart_jack
  cd run || exit 1
  [[ $GOT_STATUS =~ ^(1|130)$ ]] || fail "status $GOT_STATUS, want 1 or 130"
  expect_no_file b.syx
done

new_case "a second signal ends the process at once, while the first waits on a stalled server"
cp "$TOP/renumbered.syx" new.syx
run_until 3 '^program' -send new.syx -port prophet -pause 0 -backup b.syx
kill -STOP "$JACKD"
sleep 0.3
kill -TERM "$TOOL"
# The first gives a write on the stalled server a quarter of a second more: the second
# comes within it.
sleep 0.05
second=$(date +%s%N)
kill -TERM "$TOOL"
wait "$TOOL"
GOT_STATUS=$?
ended_in=$((($(date +%s%N) - second) / 1000000))
end_watch
no_hang "$GOT_STATUS"
kill -KILL "$DOUBLE" 2>/dev/null
wait "$DOUBLE" 2>/dev/null
DOUBLE=
restart_jack
cd run || exit 1
[ "$GOT_STATUS" = 143 ] || fail "status $GOT_STATUS, want 143 (ended by the second SIGTERM)"
[ "$ended_in" -le 1000 ] || fail "it took $ended_in ms to end after the second signal"
expect_file b.syx "$TOP/memory.syx"

new_case "two devices of one prefix: the error names what picks each, and the whole name does"
cd "$TOP" && rm -rf run && cp -a setup run
fixture "$TOP/second.syx" --repeat 128 a34=3
start_double "$TOP/memory.syx" --name "Prophet X"
first=$DOUBLE
"$INSTRUMENT_DOUBLE" --name "Prophet X 2" --memory "$TOP/second.syx" --save "$TOP/saved-2.syx" \
  --ready "$TOP/ready-2" &
second=$!
for _ in $(seq 100); do [ -f "$TOP/ready-2" ] && break; sleep 0.05; done
(cd run && limited "$SGRENUM" -fetch edit -port "prophet x" -o got.syx >../got.out 2>../got.err)
ambiguous=$?
(cd run && limited "$SGRENUM" -fetch U1 -port "Prophet X:in" -o got.syx >../got.first 2>&1)
whole=$?
(cd run && limited "$SGRENUM" -fetch U1 -port "prophet x 2" -o got-2.syx >../got.second 2>&1)
part=$?
kill -TERM "$second"
wait "$second"
DOUBLE=$first
stop_double
cd run || exit 1
[ "$ambiguous" = 1 ] || fail "status $ambiguous for a name of two devices"
head -n 1 "$TOP/got.err" | grep -qxF "ERROR: 2 MIDI outputs' names contain \"prophet x\"; name one of them: \"Prophet X:in\" or \"Prophet X 2:in\". The MIDI ports:" ||
  fail "the error does not name what picks each: $(head -n 1 "$TOP/got.err")"
[ "$whole" = 0 ] || fail "the output's whole name did not pick its device: $(cat "$TOP/got.first")"
expect_file got.syx <(head -c $((128 * 4690)) "$TOP/memory.syx")
[ "$part" = 0 ] || fail "the second's own name did not pick it: $(cat "$TOP/got.second")"
expect_file got-2.syx "$TOP/second.syx"

finish
