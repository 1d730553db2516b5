#!/usr/bin/env bash
# Sourced by the JACK suites, after lib.sh: a JACK server of the suite's own with the dummy
# driver, started by start_jack; the instrument double, started and stopped by
# start_double and stop_double; at the end both gone with the suite's folder.

# Synchronous: the server waits for each client's cycle. In JACK's default asynchronous
# mode a client late for its cycle (a loaded machine) loses what it wrote in it: 2 of 16
# fetches of 256 programs lost one request so, beside clang-tidy; 0 of 16 with --sync.
export JACK_NO_AUDIO_RESERVATION=1
DOUBLE=
JACKD=
# shellcheck disable=SC2317  # called by the trap
stop_all() {
  if [ -n "$DOUBLE" ]; then kill -KILL "$DOUBLE" 2>/dev/null; fi
  if [ -n "$JACKD" ]; then
    kill -TERM "$JACKD" 2>/dev/null
    wait "$JACKD" 2>/dev/null
  fi
  cd / && rm -rf "$TOP"
}
trap stop_all EXIT
# Each start has a name of its own: a server killed leaves its socket behind, and one
# started again under its name may take that for a server already there.
JACK_STARTS=0
start_jack() {
  JACK_STARTS=$((JACK_STARTS + 1))
  export JACK_DEFAULT_SERVER="sgrenum-test-$$-$JACK_STARTS"
  jackd --sync --no-realtime --timeout 2000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 \
    >"$TOP/jackd.log" 2>&1 &
  JACKD=$!
  if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "the JACK server did not start:"
    cat "$TOP/jackd.log"
    exit 1
  fi
}

# start_double MEMORY [DOUBLE ARGS...]: starts the double holding MEMORY's programs; what
# it holds at the end goes to $TOP/saved.syx, what it hears to $TOP/double.log.
start_double() {
  rm -f "$TOP/ready" "$TOP/saved.syx" "$TOP/double.log"
  "$INSTRUMENT_DOUBLE" --memory "$1" --save "$TOP/saved.syx" --ready "$TOP/ready" \
    --log "$TOP/double.log" "${@:2}" &
  DOUBLE=$!
  # Up to 30 s: a double built with the sanitizers takes seconds to cut a dump of 64 MiB
  # into its events before it is ready.
  for _ in $(seq 600); do
    [ -f "$TOP/ready" ] && return 0
    sleep 0.05
  done
  echo "the double did not start within 30 s [$CASE]; the server's log:"
  cat "$TOP/jackd.log"
  exit 1
}
# restart_jack: ends the server however it is (stopped, stalled or gone) and starts a fresh
# one. What a killed server leaves in /dev/shm (its registry entry, its socket) goes with
# it where the folder is the suite's own: JACK takes only so many servers.
restart_jack() {
  kill -CONT "$JACKD" 2>/dev/null
  kill -KILL "$JACKD" 2>/dev/null
  wait "$JACKD" 2>/dev/null
  JACKD=
  if [ -n "${SGRENUM_JACK_PRIVATE_SHM:-}" ]; then rm -rf /dev/shm/jack*; fi
  start_jack
}

# stop_double: ends the double, within 10 s, with status 0. A double that saved its memory
# for the last time and then stayed inside JACK's library as it left the server (that
# library's own closing, a few in a thousand on a loaded machine) is killed, and the
# server, which it may have left stalled, starts again: the case goes on, said in a note.
stop_double() {
  kill -TERM "$DOUBLE"
  for _ in $(seq 200); do
    kill -0 "$DOUBLE" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$DOUBLE" 2>/dev/null; then
    kill -KILL "$DOUBLE"
    wait "$DOUBLE" 2>/dev/null
    DOUBLE=
    if grep -qx saved "$TOP/ready" 2>/dev/null; then
      echo "note [$CASE]: the double, its memory saved, did not leave JACK within 10 s; the server starts again"
      restart_jack
    else
      fail "the double did not end within 10 s of SIGTERM"
    fi
    return
  fi
  wait "$DOUBLE" || fail "the double ended with status $?"
  DOUBLE=
}
