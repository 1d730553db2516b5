#!/usr/bin/env bash
# One case of the JACK suite's matrix: the MIDI system fails under one phase of a job, with
# or without the owner's signals after it. The case has a JACK server, a double and a
# folder of its own, so that cases run side by side; it prints "ok NAME: ended MS ms after
# the fault" (or "after the last signal", when the tool was still running for one), or a
# "FAIL [NAME]: ..." line for each thing that did not hold, and ends with status 0 or 1.
#
#   jack_fault_case.sh PHASE FAULT SIGNALS
#     PHASE    opening, backup, send, readback, fetch or restore
#     FAULT    killed (the server, SIGKILL), stopped (the server, SIGSTOP) or vanished (the
#              double closes its ports and goes at once, as a device unplugged: SIGUSR1)
#     SIGNALS  none, INT, TERM or two (SIGINT, then a second one 0.2 s later)
#     AFTER_MS the opening's fault this many milliseconds after the tool starts (20)
#
# Environment: SGRENUM, INSTRUMENT_DOUBLE, CASES (a folder holding memory.syx and
# renumbered.syx, the instrument's programs and the same renumbered, CHANGED places apart),
# CHANGED; the case works in a folder of its own under CASES.

set -u
# Servers side by side in one /dev/shm trip over each other in JACK's registry: each case
# has a /dev/shm of its own (a mount namespace of its own).
if [ -z "${SGRENUM_JACK_CASE_SHM:-}" ]; then
  # shellcheck disable=SC2016  # expanded by the inner shell, from its own arguments
  exec env SGRENUM_JACK_CASE_SHM=1 unshare -m bash -c \
    'mount -t tmpfs -o size=256m,mode=1777 sgrenum-case-shm /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi
PHASE=$1 FAULT=$2 SIGNALS=$3 AFTER_MS=${4:-20}
NAME="$PHASE, server $FAULT, signals $SIGNALS"
[ "$PHASE" = opening ] && NAME="$PHASE ($AFTER_MS ms), server $FAULT, signals $SIGNALS"
[ "$FAULT" = vanished ] && NAME=${NAME/server vanished/the double vanished}
: "${SGRENUM:?}" "${INSTRUMENT_DOUBLE:?}" "${CASES:?}" "${CHANGED:?}"
# How long the tool may run in all before the case says it hung.
TOOL_LIMIT=20
FAILED=0
fail() {
  echo "FAIL [$NAME]: $*"
  FAILED=1
}

HERE="$CASES/$PHASE-$FAULT-$SIGNALS-$AFTER_MS"
rm -rf "$HERE"
mkdir -p "$HERE/run"
cd "$HERE" || exit 1
# The shell's own words on the processes it kills go with the case's other leftovers.
exec 2>"$HERE/case.err"
JACKD=
DOUBLE=
TOOL=
# shellcheck disable=SC2317  # called by the trap
end_all() {
  [ -n "$TOOL" ] && kill -KILL "$TOOL" 2>/dev/null
  [ -n "$DOUBLE" ] && kill -KILL "$DOUBLE" 2>/dev/null
  if [ -n "$JACKD" ]; then
    kill -CONT "$JACKD" 2>/dev/null
    kill -KILL "$JACKD" 2>/dev/null
    wait "$JACKD" 2>/dev/null
  fi
}
trap end_all EXIT

# --- A server and a double of the case's own ------------------------------------------------
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="sgrenum-case-$$"
jackd --sync --no-realtime --timeout 2000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 \
  >jackd.log 2>&1 &
JACKD=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
  fail "the JACK server did not start: $(tail -n 3 jackd.log)"
  exit 1
fi

memory=$CASES/memory.syx
sent=$CASES/renumbered.syx
args=(-send new.syx -port prophet -backup b.syx)
double_args=()
case $PHASE in
  # Each program is read back before the next: the fault comes in the last one's
  # read-back, while a double that stores for 150 ms holds its request.
  readback)
    args+=(-pause 0)
    double_args=(--store-ms 150 --while-storing holds)
    ;;
  fetch) args=(-fetch U1 -port prophet -o got.syx) ;;
  restore)
    # The backup put back: every program of it, over the renumbered ones.
    memory=$CASES/renumbered.syx
    sent=$CASES/memory.syx
    args+=(-all -pause 0)
    ;;
esac
cp "$sent" run/new.syx

"$INSTRUMENT_DOUBLE" --memory "$memory" --save "$HERE/saved.syx" --ready "$HERE/ready" \
  --log "$HERE/double.log" "${double_args[@]}" 2>double.err &
DOUBLE=$!
for _ in $(seq 200); do [ -f ready ] && break; sleep 0.05; done
[ -f ready ] || {
  fail "the double did not start"
  exit 1
}

heard() { grep -c -- "$1" double.log 2>/dev/null || true; }
await() {
  for _ in $(seq 1500); do
    [ "$(heard "$2")" -ge "$1" ] && return 0
    kill -0 "$TOOL" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- The job, the fault, the signals --------------------------------------------------------
# The tool runs under a limit of its own: past it, the case fails by its name.
# (Not under timeout(1), which passes a signal it gets on twice: to the tool and to its
# group.)
(cd run && exec "$SGRENUM" "${args[@]}" >../got.out 2>../got.err) &
TOOL=$!
(
  sleep "$TOOL_LIMIT"
  kill -KILL "$TOOL"
) >/dev/null 2>&1 &
WATCHDOG=$!
case $PHASE in
  opening) sleep "$(printf '0.%03d' "$AFTER_MS")" ;;  # the ports open in the first few dozen ms
  backup | fetch) await 20 '^request' ;;
  send | restore) await 5 '^program' ;;
  readback) await "$CHANGED" '^program' ;;
esac || fail "the phase never came: $(cat got.err)"

case $FAULT in
  killed) kill -KILL "$JACKD" ;;
  stopped) kill -STOP "$JACKD" ;;
  vanished) kill -USR1 "$DOUBLE" ;;
esac
fault_at=$(now_ms)
# The signals go only to a tool still running; one that ended before them ended ENDED_AT.
ENDED_AT=
running() {
  local state
  state=$(ps -o stat= -p "$TOOL" 2>/dev/null)
  [ -n "$state" ] && [[ $state != Z* ]]
}
pause_watching() {
  local until=$(($(now_ms) + $1))
  while [ "$(now_ms)" -lt "$until" ]; do
    if [ -z "$ENDED_AT" ] && ! running; then ENDED_AT=$(now_ms); fi
    sleep 0.01
  done
}
signal() { if [ -z "$ENDED_AT" ] && running; then kill -"$1" "$TOOL" && signalled_at=$(now_ms); fi; }
signalled_at=
case $SIGNALS in
  INT | TERM)
    pause_watching 300
    signal "$SIGNALS"
    ;;
  two)
    pause_watching 300
    signal INT
    pause_watching 200
    signal INT
    ;;
esac
wait "$TOOL"
status=$?
# How long it took to end: after the last signal it had, or else after the fault.
if [ -n "$signalled_at" ]; then
  ended_in=$(($(now_ms) - signalled_at))
  limit=1000
else
  ended_in=$((${ENDED_AT:-$(now_ms)} - fault_at))
  limit=3000
fi
TOOL=
kill "$WATCHDOG" 2>/dev/null

# The double's memory: saved as it goes, and at its end (it may be stuck in a stopped
# server, and is killed after a while).
[ "$FAULT" != vanished ] && kill -TERM "$DOUBLE" 2>/dev/null
for _ in $(seq 100); do
  kill -0 "$DOUBLE" 2>/dev/null || break
  sleep 0.02
done
kill -KILL "$DOUBLE" 2>/dev/null
wait "$DOUBLE" 2>/dev/null
DOUBLE=

# --- What must hold -------------------------------------------------------------------------
out=$(cat got.out)
err=$(cat got.err)
if [ "$status" = 137 ]; then
  fail "the tool hung: still running after $TOOL_LIMIT s; its streams: $out $err"
  exit 1
fi
[ "$status" = 139 ] && fail "the tool crashed (status 139)"
# One stop or one failure: status 1; a second signal may end the process as it would have.
if [ "$SIGNALS" = two ]; then
  [[ $status =~ ^(1|130)$ ]] || fail "status $status, want 1 or 130"
else
  [ "$status" = 1 ] || fail "status $status, want 1"
fi
# Within a second of a signal; within 3 s of a fault without one.
[ "$ended_in" -le "$limit" ] || fail "it took $ended_in ms to end, more than $limit"

# The last line names what happened: the MIDI system, the port, or the stop; never the
# instrument.
last=$(printf '%s\n%s\n' "$out" "$err" | grep -v -e '^$' -e '^Saved in ' | tail -n 1)
system_line='The MIDI system stopped: the JACK server is gone or stalled\.$'
port_line='(was disconnected|went away)\.$'
no_port="^ERROR: No MIDI output's name contains \"prophet\"\. There are no MIDI ports"
stop_line='^Stopped'
case $FAULT in
  vanished) want="$port_line|$system_line" ;;
  *) want=$system_line ;;
esac
[ "$PHASE" = opening ] && want="$want|$no_port|^    (input |output) jack "
[ -n "$signalled_at" ] && want="$want|$stop_line"
if [ "$status" = 130 ]; then
  : # ended by the second signal: no line
elif ! grep -qE "$want" <<<"$last"; then
  fail "the last line is not the system's, the port's or the stop's: $out | $err"
fi
grep -q 'instrument did not answer\|instrument does not answer\|stopped answering' got.err &&
  fail "the instrument is blamed: $err"
# On standard error, the one line of the failure at most (the port list of a port not found
# apart).
if [ "$(grep -c '^ERROR' got.err)" -gt 1 ]; then fail "more than one ERROR: $err"; fi

# The files: an unfinished backup or output is never left; a whole one is the memory's.
saved=$HERE/saved.syx
program() { tail -c +$(($2 * 4690 + 1)) "$1" | head -c 4690; }
case $PHASE in
  opening | backup)
    [ -e run/b.syx ] && fail "a backup is left ($(wc -c <run/b.syx) bytes)"
    cmp -s "$saved" "$memory" || fail "the instrument's memory changed"
    ;;
  send | readback | restore)
    if [ -e run/b.syx ]; then
      cmp -s run/b.syx "$memory" || fail "the backup left is not the instrument's memory"
    elif [[ $out == Backup* ]]; then
      fail "the backup was said to be saved, and is gone"
    fi
    ;;
  fetch)
    if [ -e run/got.syx ]; then
      size=$(wc -c <run/got.syx)
      if [ $((size % 4690)) != 0 ] || [ "$size" = 0 ]; then fail "got.syx holds $size bytes"; fi
      count=$((size / 4690))
      for index in $(seq 0 $((count - 1))); do
        place=$(od -An -v -tu1 -j $((index * 4690 + 4)) -N 2 run/got.syx | awk '{ print $1 * 128 + $2 }')
        cmp -s <(program run/got.syx "$index") <(program "$memory" "$place") ||
          fail "got.syx's program $((index + 1)) is not the instrument's"
      done
    fi
    cmp -s "$saved" "$memory" || fail "the instrument's memory changed"
    ;;
esac

# The double's memory: each place its old program or the one sent, and, when the line
# counts what was sent, as many new ones as it says (and at most those it says were handed
# to the stopped system besides).
if [[ $PHASE =~ ^(send|restore|readback)$ ]]; then
  new=0
  for index in $(seq 0 255); do
    held=$(program "$saved" "$index" | md5sum)
    [ "$held" = "$(program "$memory" "$index" | md5sum)" ] && continue
    if [ "$held" = "$(program "$sent" "$index" | md5sum)" ]; then
      new=$((new + 1))
    else
      fail "place $index holds neither its old nor its new program"
      break
    fi
  done
  counted=$(sed -n 's/^\(ERROR: Sending stopped\|Stopped\) after \([0-9]*\) of .*/\2/p' <<<"$out
$err")
  handed=$(sed -n 's/.* (\([0-9]*\) more w[a-z]* handed to the stopped MIDI system).*/\1/p' <<<"$out
$err")
  # (An instrument that vanished may not have stored what reached its port.)
  if [ -n "$counted" ] && [ "$PHASE" = send ] && [ "$FAULT" != vanished ]; then
    if [ "$new" -lt "$counted" ] || [ "$new" -gt $((counted + ${handed:-0})) ]; then
      fail "the line counts $counted sent (${handed:-0} more handed over); the instrument holds $new"
    fi
  fi
  [ "$PHASE" = readback ] && [ "$new" != "$CHANGED" ] &&
    fail "the instrument holds $new of the $CHANGED programs sent before the read-back"
fi

after="the fault"
[ -n "$signalled_at" ] && after="the last signal"
[ "$FAILED" = 0 ] && echo "ok $NAME: ended $ended_in ms after $after"
exit "$FAILED"
