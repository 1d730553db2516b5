# shellcheck shell=bash
# Helpers for the end-to-end tests: each case runs the real sgrenum binary and compares
# its exit status, standard output, standard error, both streams merged into one file, and
# the files it leaves behind, byte for byte.
#
# Environment: SGRENUM (the binary), MAKE_FIXTURE (a native make_fixture),
# SGRENUM_BUILD_STAMP and SGRENUM_VERSION_TEXT (what the banner shows), and optionally SGRENUM_RUNNER (an
# emulator or checker command that runs the binary, such as Wine or valgrind),
# SGRENUM_PROGRAM_NAME (the program name the binary sees when it is run as "$SGRENUM") and
# SGRENUM_ON_WINDOWS (set when the binary is a Windows build).

set -u
: "${SGRENUM:?}" "${MAKE_FIXTURE:?}" "${SGRENUM_BUILD_STAMP:?}" "${SGRENUM_VERSION_TEXT:?}"
RUNNER=${SGRENUM_RUNNER:-}
ON_WINDOWS=${SGRENUM_ON_WINDOWS:-}
if [ -n "$ON_WINDOWS" ]; then
  # Wine passes the program a Windows path: drive Z: is the root of the file system.
  PROGRAM_NAME=${SGRENUM_PROGRAM_NAME:-Z:${SGRENUM//\//\\}}
else
  PROGRAM_NAME=${SGRENUM_PROGRAM_NAME:-$SGRENUM}
fi
TOP=$(mktemp -d "${TMPDIR:-/tmp}/sgrenum-e2e.XXXXXX")
trap 'cd /; rm -rf "$TOP"' EXIT
umask 022
failures=0
cases=0
CASE=

# The texts of the system, as the tests expect them.
banner() {
  printf '%s: Version %s (%s)\n' "${1:-$PROGRAM_NAME}" "$SGRENUM_VERSION_TEXT" "$SGRENUM_BUILD_STAMP"
  printf '\tsgrenum, by the sgrenum developers\n'
  if [ -n "$ON_WINDOWS" ]; then
    printf '\tSee README.md, in the zip sgrenum came in\n'
  else
    printf '\tSee man sgrenum, or README.md where it runs from the sources\n'
  fi
}
usage_line() {
  printf 'Usage: %s [-q] [-s] -f N -t N -o output.syx input.syx\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s -l [-q] [-s] [-f N] [-lib DIR] input.syx\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s [-q] [-s] -map FROM=TO,... -o output.syx input.syx\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s [-q] [-s] -lib-was DIR -lib DIR -o output.syx input.syx\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s [-q] -ports [-midi alsa|jack]\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s [-q] [-s] -fetch BANK,... -port NAME -o output.syx [-cable]\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s [-q] [-s] -receive -port NAME -o output.syx\n' "${1:-$PROGRAM_NAME}"
  printf '   or: %s [-q] [-s] -send input.syx -port NAME [-backup FILE] [-all] [-pause MS] [-cable] [-no-read-back]\n' "${1:-$PROGRAM_NAME}"
}
listing() {
  printf '  -all\n    \tWith -send: every message of the file, programs already there too.\n'
  printf '  -backup string\n    \tThe new file for -send'"'"'s backup (default backup-YYYY-MM-DD-HHMMSS.syx).\n'
  printf "  -cable\n    \tWith -send or -fetch: add a 5-pin MIDI cable's time.\n"
  printf '  -f value\n    \tRenumber from this bank, e.g., U8 or A29\n'
  printf '  -fetch value\n    \tFetch these banks from the instrument into -o, e.g., U1,U2 or edit\n'
  printf '  -l\tList the sample groups each preset refers to, without writing a file.\n'
  printf "  -lib string\n    \tInstrument library folder, e.g., px: names each reference's instrument with -l.\n"
  printf '  -lib-was string\n    \tLibrary folder the programs were made with: each reference follows its instrument by name to -lib.\n'
  printf '  -map value\n    \tRenumber several groups in one pass, e.g., U5=U3,U6=U4\n'
  printf '  -midi value\n    \tThe MIDI back end: alsa or jack (default: the first with ports)\n'
  printf '  -no-read-back\n    \tWith -send: no backup and no read-back, paced sending only.\n'
  printf '  -o string\n    \tOutput filename for renumbered SysEx file.\n'
  printf '  -pause value\n    \tWith -send: the least milliseconds between messages, 0 to 2000\n'
  printf "  -port string\n    \tThe instrument's MIDI input and output: part of their names, any case.\n"
  printf '  -ports\n    \tList the MIDI inputs and outputs.\n'
  printf '  -q\tQuiet, do not show output.\n'
  printf '  -receive\n    \tRecord what the instrument sends (a dump started on it) into -o.\n'
  printf '  -s\tMostly quiet, summary only: only show final totals.\n'
  printf "  -send string\n    \tSend this file's programs to the instrument: backup first, read back after.\n"
  printf '  -swap\n    \tSwap the two groups: -f becomes -t and -t becomes -f, in one pass.\n'
  printf '  -t value\n    \tRenumber to this bank, e.g., U4\n'
  printf '  -version\n    \tShow version of tool & exit without renumbering.\n'
}

# new_case NAME: starts a case; its input files go into the current folder, "$TOP/setup".
new_case() {
  CASE=$1
  cases=$((cases + 1))
  cd "$TOP" || exit 1
  rm -rf setup run merged want.* got.*
  mkdir setup
  : >want.out
  : >want.err
  rm -f want.merged
  WANT_STATUS='unset'
  STDIN_FEEDER=
  INVOKE_AS=
  RUN_SETUP=
  cd setup || exit 1
}

# fixture FILE RECIPE...: makes a Program Data file with the project's own fixture maker.
fixture() { "$MAKE_FIXTURE" "$@" || { echo "make_fixture failed: $*" >&2; exit 1; }; }

# feed_in_pieces FILE SIZE: writes FILE in pieces of SIZE bytes with pauses between them,
# so that a reader at the other end of a pipe gets short reads; for STDIN_FEEDER.
feed_in_pieces() {
  local skip
  for skip in $(seq 0 $(($(stat -c %s "$1") / $2))); do
    dd if="$1" bs="$2" skip="$skip" count=1 status=none
    sleep 0.01
  done
}

# run ARGS...: runs sgrenum on two copies of the case folder, once with the streams apart
# and once with both into one file, and leaves the current folder at the first copy.
# Standard input is a pipe that carries the output of STDIN_FEEDER, when set, or nothing;
# with INVOKE_AS set, the binary is run under that name; RUN_SETUP is evaluated in the
# run's shell just before it (for ulimit, trap and the like).
feed() { if [ -n "$STDIN_FEEDER" ]; then eval "$STDIN_FEEDER"; fi; }
run() {
  local program=${INVOKE_AS:-$SGRENUM}
  cd "$TOP" || exit 1
  rm -rf run merged
  cp -a setup run
  cp -a setup merged
  (cd run && eval "$RUN_SETUP" && feed | $RUNNER "$program" "$@" >../got.out 2>../got.err
    exit "${PIPESTATUS[1]}")
  GOT_STATUS=$?
  (cd merged && eval "$RUN_SETUP" && feed | $RUNNER "$program" "$@" >../got.merged 2>&1
    exit "${PIPESTATUS[1]}")
  GOT_MERGED_STATUS=$?
  cd run || exit 1
}

expect_status() { WANT_STATUS=$1; }
expect_out() { cat >"$TOP/want.out"; }
expect_err() { cat >"$TOP/want.err"; }
expect_merged() { cat >"$TOP/want.merged"; }

fail() {
  echo "FAIL [$CASE]: $*"
  failures=$((failures + 1))
}

compare_stream() {
  local name=$1
  if ! cmp -s "$TOP/want.$name" "$TOP/got.$name"; then
    fail "$name differs (want, then got):"
    od -c "$TOP/want.$name" | head -n 20
    echo "  ---"
    od -c "$TOP/got.$name" | head -n 20
  fi
}

# verify: compares the status and the streams of the last run with what is expected.
verify() {
  [ "$WANT_STATUS" = unset ] && fail "no expected status given"
  [ "$GOT_STATUS" = "$WANT_STATUS" ] || fail "status $GOT_STATUS, want $WANT_STATUS"
  [ "$GOT_MERGED_STATUS" = "$WANT_STATUS" ] || fail "merged run status $GOT_MERGED_STATUS"
  if [ ! -f "$TOP/want.merged" ]; then
    if [ -s "$TOP/want.out" ] && [ -s "$TOP/want.err" ]; then
      fail "both streams expected: give the merged order"
    fi
    cat "$TOP/want.out" "$TOP/want.err" >"$TOP/want.merged"
  fi
  compare_stream out
  compare_stream err
  compare_stream merged
  diff -r --no-dereference "$TOP/run" "$TOP/merged" >/dev/null || fail "the two runs left different files"
}

# expect_file NAME EXPECTED: the run left NAME with exactly the bytes of EXPECTED. EXPECTED
# may be a pipe (<(...)): it is read once, so the message names the first difference.
expect_file() {
  if [ ! -f "$TOP/run/$1" ]; then
    fail "$1 missing"
    return
  fi
  cat "$2" >"$TOP/expected.bytes"
  if ! cmp -s "$TOP/run/$1" "$TOP/expected.bytes"; then
    fail "$1 differs from $2: $(cmp "$TOP/run/$1" "$TOP/expected.bytes" 2>&1 | head -n 1)"
  fi
}

# expect_no_file NAME: the run left nothing called NAME.
expect_no_file() { if [ -e "$TOP/run/$1" ] || [ -L "$TOP/run/$1" ]; then fail "$1 exists"; fi; }

# finish: reports the result; the exit status of the test script.
finish() {
  if [ "$failures" -eq 0 ]; then
    echo "all $cases cases passed"
    exit 0
  fi
  echo "$failures failures in $cases cases"
  exit 1
}
