#!/usr/bin/env bash
# Sourced by the MIDI benchmarks: a work folder, and a JACK server of their own with the
# dummy driver, synchronous as the JACK suite runs it, both gone when the script exits.
# Sets `work`; the tool and the double find the server through JACK_DEFAULT_SERVER.
work=$(mktemp -d)
export JACK_DEFAULT_SERVER="sgrenum-bench-$$"
jackd --sync --no-realtime --timeout 2000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 \
  >"$work/jackd.log" 2>&1 &
jackd=$!
trap 'kill "$jackd"; wait "$jackd" 2>/dev/null; rm -rf "$work"' EXIT
jack_wait -w -t 10 >/dev/null 2>&1
