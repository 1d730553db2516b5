#!/usr/bin/env bash
# -receive over a real MIDI stack: a JACK server of its own with the dummy driver, and the
# instrument double, told to send a dump unasked (SIGUSR2) once the tool listens, as an
# owner starts one on the instrument's panel. Each case compares the streams, the status
# and the file left with what the double sent; each run has a time limit of its own.
#
# Environment, beyond lib.sh's: INSTRUMENT_DOUBLE (the double's binary).
# shellcheck disable=SC2016  # the cases' actions are single-quoted: record_in evaluates them

# shellcheck source=tests/e2e/private_shm.sh
source "$(dirname "$0")/private_shm.sh"

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
: "${INSTRUMENT_DOUBLE:?}"
# shellcheck source=tests/e2e/jack.sh
source "$(dirname "$0")/jack.sh"
start_jack

TOOL_LIMIT=60
TOOL=
# connected: returns once the tool's input is connected to the double's output. Each look
# is a JACK client of its own, which the synchronous server takes into its graph: a few
# looks a second, not more.
connected() {
  for _ in $(seq 100); do
    timeout 5 jack_lsp -c 2>/dev/null | grep -x -A1 'Prophet double-01:out' | grep -q '^ ' && return 0
    sleep 0.2
  done
  fail "the tool never connected to the double"
  return 1
}
# The actions a case evaluates once the tool listens.
# shellcheck disable=SC2317  # called through eval
# dumped: returns once the double has sent its whole dump.
dumped() {
  for _ in $(seq 1200); do
    grep -q '^dumped' "$TOP/double.log" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the double never finished its dump"
  return 1
}
# shellcheck disable=SC2317  # called through eval
dump() { kill -USR2 "$DOUBLE"; }
# still_recording: fails the case when the tool ended (a zombie not yet waited for counts
# as ended).
# shellcheck disable=SC2317  # called through eval
still_recording() {
  local state
  state=$(ps -o stat= -p "$TOOL" 2>/dev/null)
  if [ -z "$state" ] || [ "${state:0:1}" = Z ]; then
    fail "the recording ended by itself, before Ctrl-C"
  fi
}
# vanish: the double closes its ports and goes at once, as a device unplugged.
# shellcheck disable=SC2317  # called through eval
vanish() {
  kill -USR1 "$DOUBLE"
  wait "$DOUBLE"
  DOUBLE=
}
# twice: SIGINT, and once the tool took it (no longer pending), a second one, which comes
# while the first is being taken (a second Ctrl-C). Read from /proc, without a process of
# its own: the tool looks up every 20 ms.
# shellcheck disable=SC2317  # called through eval
twice() {
  local line pending=2
  kill -INT "$TOOL"
  while (((16#$pending & 2) != 0)); do
    pending=0
    while read -r line; do
      [[ $line == ShdPnd:* ]] && pending=${line##*[[:space:]]}
    done <"/proc/$TOOL/status"
  done
  kill -INT "$TOOL"
}
millis() { echo $(($(date +%s%N) / 1000000)); }

# record_in WHERE ACTION TOOL ARGS...: starts a double that holds memory.syx and dumps
# dump.syx when told (DUMP_ARGS: its pace), runs the tool (run: the streams apart; merged:
# both into one file; terminal: on a terminal), and once the tool listens evaluates ACTION (dump,
# a signal...). GOT_STATUS is the tool's status; a tool still running after TOOL_LIMIT is
# killed, and no_hang names it.
record_in() {
  local where=$1 action=$2
  shift 2
  # shellcheck disable=SC2086  # DUMP_ARGS: the double's words
  start_double "$TOP/memory.syx" --dump "$TOP/dump.syx" ${DUMP_ARGS:-}
  case $where in
    run) (cd "$TOP/run" && exec "$SGRENUM" "$@" >../got.out 2>../got.err) & ;;
    merged) (cd "$TOP/merged" && exec "$SGRENUM" "$@" >../got.merged 2>&1) & ;;
    # Both streams on a terminal of the tool's own, all it shows in got.terminal.
    terminal) (cd "$TOP/run" && exec "${SGRENUM_RUN_IN_TERMINAL:?}" ../got.terminal -- "$SGRENUM" "$@") & ;;
  esac
  TOOL=$!
  (
    sleep "$TOOL_LIMIT"
    kill -KILL "$TOOL"
  ) >/dev/null 2>&1 &
  local watchdog=$!
  connected && eval "$action"
  wait "$TOOL"
  GOT_STATUS=$?
  ENDED_AT=$(millis)
  kill "$watchdog" 2>/dev/null
  no_hang "$GOT_STATUS"
  if [ -z "$DOUBLE" ]; then
    : # gone already, as the case's action had it
  elif kill -0 "$JACKD" 2>/dev/null; then
    stop_double
  else
    # Its server gone, the double may be stuck in RtMidi for good.
    kill -KILL "$DOUBLE"
    wait "$DOUBLE" 2>/dev/null
    DOUBLE=
  fi
}
no_hang() { [ "$1" != 137 ] || fail "the tool hung: still running after $TOOL_LIMIT s"; }
# record ACTION TOOL ARGS...: record_in twice, with the streams apart and merged.
record() {
  cd "$TOP" || exit 1
  rm -rf run merged
  cp -a setup run
  cp -a setup merged
  record_in merged "$@"
  GOT_MERGED_STATUS=$GOT_STATUS
  record_in run "$@"
  cd "$TOP/run" || exit 1
}
# record_once ACTION TOOL ARGS...: record_in once, the streams apart.
record_once() {
  cd "$TOP" || exit 1
  rm -rf run
  cp -a setup run
  record_in run "$@"
  cd "$TOP/run" || exit 1
}
single_verify() {
  [ "$GOT_STATUS" = "$WANT_STATUS" ] || fail "status $GOT_STATUS, want $WANT_STATUS"
  compare_stream out
  compare_stream err
}
# expect_prefix NAME: NAME holds the first whole programs of dump.syx, and the out line
# counts them.
expect_prefix() {
  local size
  size=$(wc -c <"$TOP/run/$1")
  [ $((size % 4690)) = 0 ] || fail "$1 holds $size bytes: no whole number of programs"
  cmp -s "$TOP/run/$1" <(head -c "$size" "$TOP/dump.syx") || fail "$1 is not what the double sent first"
  printf 'Received %s messages (%s bytes).\nSaved in %s.\n' $((size / 4690)) "$size" "$1" | expect_out
}

# The double's memory, which no case asks for: the tool sends nothing to it.
fixture "$TOP/memory.syx" --repeat 4 -
# 64 programs of 4690 bytes, the first a34=8.
fixture "$TOP/programs.syx" --repeat 64 a34=8 - - -

# Active sensing every 100 ms, before the dump and after it, does not hold its end off.
new_case "a dump is recorded whole, byte for byte, and ends 2 s after its last message"
cp "$TOP/programs.syx" "$TOP/dump.syx"
DUMP_ARGS="--dump-piece 300 --sensing-ms 100" record 'dump; dumped; DUMPED_AT=$(millis)' -receive -port prophet -o got.syx
expect_status 0
printf 'Received 64 messages (300160 bytes).\nSaved in got.syx.\n' | expect_out
verify
expect_file got.syx "$TOP/dump.syx"
quiet=$((ENDED_AT - DUMPED_AT))
if [ "$quiet" -lt 1900 ] || [ "$quiet" -gt 3500 ]; then
  fail "the recording ended $quiet ms after the dump's last message, not 2 s"
fi

new_case "-s says the last line only, -q nothing; the file is the same"
cp "$TOP/programs.syx" "$TOP/dump.syx"
record_once dump -s -receive -port prophet -o got.syx
expect_status 0
printf 'Received 64 messages (300160 bytes).\n' | expect_out
single_verify
expect_file got.syx "$TOP/dump.syx"
new_case "-q: nothing said"
record_once dump -q -receive -port prophet -o got.syx
expect_status 0
single_verify
expect_file got.syx "$TOP/dump.syx"

new_case "on a terminal one line counts what came, rewritten in place, then cleared"
head -c $((8 * 4690)) "$TOP/programs.syx" >"$TOP/dump.syx"
cd "$TOP" && rm -rf run && cp -a setup run
DUMP_ARGS="--dump-piece 8000 --dump-gap-ms 20" record_in terminal dump -receive -port prophet -o got.syx
cd run || exit 1
[ "$GOT_STATUS" = 0 ] || fail "status $GOT_STATUS"
terminal=$(od -An -c "$TOP/got.terminal" | tr -d ' \n')
progress=${terminal%\\r033\[KReceived8messages\(37520bytes\).\\nSavedingot.syx.\\n}
[ "$progress" != "$terminal" ] || fail "the line is not cleared before the outcome: $terminal"
[[ $progress == \\rReceived0messages\(0bytes\).* ]] || fail "the line does not start at 0: $progress"
[[ $progress == *"Received1message(4690bytes)."* ]] || fail "the line did not count the first: $progress"
[[ $progress == *"Received8messages(37520bytes)."* ]] || fail "the line did not count the last: $progress"
[[ $progress != *\\n* ]] || fail "the line took more than one line"
expect_file got.syx "$TOP/dump.syx"

# What an owner's MIDI line carries beside the dump: a clock and active sensing, inside a
# message too; another maker's messages; a message of the instrument that is no program;
# a program cut short by the next.
new_case "other makers' messages are left out and counted, a cut program dropped, real-time bytes gone"
{
  printf '\xf8\xfe'
  head -c 4690 "$TOP/programs.syx"
  printf '\xf0\x42\x30\x00\x01\x28\xf7'
  # The second program with a clock byte in its middle.
  tail -c +4691 "$TOP/programs.syx" | head -c 2000
  printf '\xf8'
  tail -c +6691 "$TOP/programs.syx" | head -c 2690
  printf '\xf0\x7e\x7f\x06\x01\xf7'
  # The third program cut short: the fourth's start ends it.
  tail -c +9381 "$TOP/programs.syx" | head -c 1000
  tail -c +14071 "$TOP/programs.syx" | head -c 4690
} >"$TOP/dump.syx"
"$MAKE_FIXTURE" "$TOP/other.syx" other:5c:325
cat "$TOP/other.syx" >>"$TOP/dump.syx"
printf '\xfe' >>"$TOP/dump.syx"
{
  head -c $((2 * 4690)) "$TOP/programs.syx"
  tail -c +14071 "$TOP/programs.syx" | head -c 4690
  cat "$TOP/other.syx"
} >"$TOP/kept.syx"
record dump -receive -port prophet -o got.syx
expect_status 0
printf 'Received 4 messages (14395 bytes). Left out 2 messages of other devices. Dropped 1 broken message.\nSaved in got.syx.\n' | expect_out
verify
expect_file got.syx "$TOP/kept.syx"

# Another device's message is no dump of the instrument's: it starts no quiet end.
new_case "only other makers' messages: nothing arrived, no file, status 2"
printf '\xf0\x42\x30\x00\x01\x28\xf7\xfe' >"$TOP/dump.syx"
record 'dump; dumped; sleep 2.5; still_recording; kill -INT "$TOOL"' -receive -port prophet -o got.syx
expect_status 2
echo 'Received 0 messages (0 bytes). Left out 1 message of another device.' | expect_out
echo 'NOTE: Nothing arrived from the instrument.' | expect_err
expect_merged <"$TOP/want.out"
cat "$TOP/want.err" >>"$TOP/want.merged"
verify
expect_no_file got.syx

# Ctrl-C and a kill end a recording as its quiet does: what came is whole, and kept.
for SIGNAL in INT TERM; do
  new_case "SIG$SIGNAL while recording: the programs that came are kept whole"
  cp "$TOP/programs.syx" "$TOP/dump.syx"
  DUMP_ARGS="--dump-piece 8000 --dump-gap-ms 40" \
    record_once 'dump; sleep 0.8; kill -$SIGNAL "$TOOL"' -receive -port prophet -o got.syx
  expect_status 0
  expect_prefix got.syx
  single_verify
  size=$(wc -c <got.syx)
  if [ "$size" -lt $((5 * 4690)) ] || [ "$size" -ge $((64 * 4690)) ]; then
    fail "SIG$SIGNAL did not stop the recording midway: $size bytes kept"
  fi

  new_case "SIG$SIGNAL before anything came: no file, status 2"
  cp "$TOP/programs.syx" "$TOP/dump.syx"
  record "kill -$SIGNAL \"\$TOOL\"" -receive -port prophet -o got.syx
  expect_status 2
  echo 'Received 0 messages (0 bytes).' | expect_out
  echo 'NOTE: Nothing arrived from the instrument.' | expect_err
  expect_merged <"$TOP/want.out"
  cat "$TOP/want.err" >>"$TOP/want.merged"
  verify
  expect_no_file got.syx
done
unset SIGNAL

new_case "the server killed while recording: what came is kept, the ERROR says why"
cp "$TOP/programs.syx" "$TOP/dump.syx"
DUMP_ARGS="--dump-piece 8000 --dump-gap-ms 40" \
  record_once 'dump; sleep 0.8; kill -KILL "$JACKD"; wait "$JACKD"' -receive -port prophet -o got.syx
wait "$JACKD" 2>/dev/null
JACKD=
rm -rf /dev/shm/jack*
expect_status 1
size=$(wc -c <got.syx)
cmp -s got.syx <(head -c "$size" "$TOP/dump.syx") || fail "got.syx is not what the double sent first"
if [ $((size % 4690)) != 0 ] || [ "$size" = 0 ]; then fail "got.syx holds $size bytes"; fi
printf 'Saved in got.syx.\n' | expect_out
printf 'ERROR: Received %s messages (%s bytes). Recording stopped: The MIDI system stopped: the JACK server is gone or stalled.\n' \
  $((size / 4690)) "$size" | expect_err
single_verify
start_jack

# An instrument unplugged: the recording's whole programs are saved and said first, and the
# ERROR ends the run, in one stream too.
new_case "the double vanishes while recording: what came is kept, the ERROR names its port"
cp "$TOP/programs.syx" "$TOP/dump.syx"
DUMP_ARGS="--dump-piece 8000 --dump-gap-ms 40" record 'dump; sleep 0.8; vanish' -receive -port prophet -o got.syx
expect_status 1
gone='Recording stopped: Prophet double:in was disconnected.'
# kept DIR: KEPT is the size of DIR's got.syx, which holds the first whole programs of the dump.
kept() {
  local size
  size=$(wc -c <"$TOP/$1/got.syx")
  KEPT=$size
  if [ $((size % 4690)) != 0 ] || [ "$size" = 0 ] || [ "$size" -ge $((64 * 4690)) ]; then
    fail "$1/got.syx holds $size bytes: not the whole programs of a dump stopped midway"
  fi
  cmp -s "$TOP/$1/got.syx" <(head -c "$size" "$TOP/dump.syx") || fail "$1/got.syx is not what the double sent first"
}
stopped_line() { printf 'ERROR: Received %s messages (%s bytes). %s\n' $(($1 / 4690)) "$1" "$gone"; }
printf 'Saved in got.syx.\n' | expect_out
kept run
stopped_line "$KEPT" | expect_err
kept merged
{
  printf 'Saved in got.syx.\n'
  stopped_line "$KEPT"
} | expect_merged
# Each run's file is checked on its own: the two stop at places of their own.
cp "$TOP/run/got.syx" "$TOP/merged/got.syx"
verify

new_case "the double vanishes before anything came: the ERROR alone, no file, status 1"
record vanish -receive -port prophet -o got.syx
expect_status 1
echo "ERROR: Received 0 messages (0 bytes). $gone" | expect_err
verify
expect_no_file got.syx
[ -e "$TOP/merged/got.syx" ] && fail "the merged run left got.syx"

new_case "a recording stops by itself at 64 MiB, the messages before it whole"
# 65 messages of the instrument of 1 MiB each: the 64th would pass the limit.
"$MAKE_FIXTURE" "$TOP/dump.syx" --repeat 65 other:0f:1048581
DUMP_ARGS="--dump-piece 12000" record_once dump -receive -port prophet -o got.syx
expect_status 0
printf 'Received 63 messages (66060603 bytes). Recording stopped by itself at 64 MiB.\nSaved in got.syx.\n' |
  expect_out
single_verify
expect_file got.syx <(head -c 66060603 "$TOP/dump.syx")
rm -f "$TOP/dump.syx" "$TOP/run/got.syx"

# run_apart_and_merged ARGS...: the tool once in run/ with its streams apart, once in merged/
# with them merged, each under a limit of its own, for a job that ends by itself.
run_apart_and_merged() {
  (cd run && timeout -s KILL 30 "$SGRENUM" "$@" >../got.out 2>../got.err)
  GOT_STATUS=$?
  (cd merged && timeout -s KILL 30 "$SGRENUM" "$@" >../got.merged 2>&1)
  GOT_MERGED_STATUS=$?
}

new_case "-o that exists is refused and left as it was, the double asked nothing"
cp "$TOP/programs.syx" "$TOP/dump.syx"
printf 'mine' >got.syx
cd "$TOP" && rm -rf run merged && cp -a setup run && cp -a setup merged
start_double "$TOP/memory.syx" --dump "$TOP/dump.syx"
run_apart_and_merged -receive -port prophet -o got.syx
stop_double
cd run || exit 1
expect_status 1
echo 'open got.syx: File exists' | expect_err
verify
expect_file got.syx <(printf 'mine')
[ -s "$TOP/double.log" ] && fail "the double heard something: $(cat "$TOP/double.log")"

new_case "-port that names nothing lists the ports, and leaves no file"
cd "$TOP" && rm -rf run merged && cp -a setup run && cp -a setup merged
start_double "$TOP/memory.syx"
run_apart_and_merged -receive -port korg -o got.syx
stop_double
cd run || exit 1
expect_status 1
{
  echo 'ERROR: No MIDI output'"'"'s name contains "korg". The MIDI ports:'
  printf '    input  jack Prophet double-01:out\n    output jack Prophet double:in\n'
} | expect_err
verify
expect_no_file got.syx

# --- The server killed, and a second signal --------------------------------------------------
# Only in a /dev/shm of the suite's own: a server killed leaves the machine's JACK a registry
# entry it cannot take back.
if [ -z "${SGRENUM_JACK_PRIVATE_SHM:-}" ]; then
  echo "note: the cases that kill the JACK server need a /dev/shm of their own: not run"
  finish
fi
new_case "the server killed before anything came: the ERROR alone, no file, status 1"
cp "$TOP/programs.syx" "$TOP/dump.syx"
record_once 'kill -KILL "$JACKD"; wait "$JACKD"' -receive -port prophet -o got.syx
restart_jack
expect_status 1
echo 'ERROR: Received 0 messages (0 bytes). Recording stopped: The MIDI system stopped: the JACK server is gone or stalled.' |
  expect_err
single_verify
expect_no_file got.syx

# The first signal stops the recording and keeps what came; a second, while the first is
# taken, ends the process at once, as SIGINT's default does (128 + 2), its file removed. (A
# process ended so leaves its clients open, which stalls the synchronous server.)
new_case "a second SIGINT while recording ends the process at once: status 130, no file"
cp "$TOP/programs.syx" "$TOP/dump.syx"
DUMP_ARGS="--dump-piece 8000 --dump-gap-ms 40" \
  record_once 'dump; sleep 0.8; twice; kill -KILL "$JACKD"; wait "$JACKD"' -receive -port prophet -o got.syx
restart_jack
expect_status 130
single_verify
expect_no_file got.syx

finish
