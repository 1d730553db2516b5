#!/usr/bin/env bash
# The command line: options, usage text, version banner and the checks made before any
# file is touched.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

usage_text_out() { banner; echo; }
usage_text_err() { usage_line; listing; }

# parse_error MESSAGE ARGS...: an option error prints its message, then the usage text,
# and ends with status 2.
parse_error() {
  local message=$1
  shift
  new_case "option error: $*"
  run "$@"
  expect_status 2
  usage_text_out | expect_out
  { printf '%s\n' "$message"; usage_text_err; } | expect_err
  { printf '%s\n' "$message"; usage_text_out; usage_text_err; } | expect_merged
  verify
}

# check_error MESSAGE ARGS...: a failed check of the option combination: one ERROR line on
# standard error, status 1, nothing else.
check_error() {
  local message=$1
  shift
  new_case "check: $*"
  run "$@"
  expect_status 1
  printf '%s\n' "$message" | expect_err
  verify
}

# usage_only STATUS ARGS...: the usage text alone.
usage_only() {
  local status=$1
  shift
  new_case "usage text: $*"
  run "$@"
  expect_status "$status"
  usage_text_out | expect_out
  usage_text_err | expect_err
  { usage_text_out; usage_text_err; } | expect_merged
  verify
}

# version ARGS...: the banner on standard output and status 0.
version() {
  new_case "version: $*"
  run "$@"
  expect_status 0
  banner | expect_out
  verify
}

# missing_output_name ARGS...: the usage text, then the -o ERROR line; status 1.
missing_output_name() {
  new_case "no -o: $*"
  run "$@"
  expect_status 1
  usage_text_out | expect_out
  { usage_text_err; echo 'ERROR: -o output_filename.syx is required.'; } | expect_err
  { usage_text_out; usage_text_err; echo 'ERROR: -o output_filename.syx is required.'; } |
    expect_merged
  verify
}

usage_only 1                                  # no arguments at all
usage_only 1 -q -s -o out.syx in.syx          # neither -f nor -t
usage_only 2 -h
usage_only 2 --help
usage_only 2 -help=yes
usage_only 2 -f U1 -h -x                      # parsing stops at -h

version -version
version --version=true
version -version -f U5 -t U5                  # wins over equal groups
version -version=0 -f U1 -t U2 -o out.syx -version a.syx b.syx  # the last -version counts
version -version in.syx -x                    # words after the options are never parsed

SAME='ERROR: -f and -t sample group numbers are the same, SKIPPING.'
check_error "$SAME" -f U5 -t u5
check_error "$SAME" -f 9 -t U9                # both code 41
check_error "$SAME" -f A1 -t a01
check_error "$SAME" -f F -o out.syx in.syx    # -t not given is the factory group
check_error "$SAME" -t Factory
check_error "$SAME" -f U1 -f U2 -t U2         # the last -f counts
check_error "$SAME" -swap -f U5 -t U5         # a swap needs two groups too

ONE='ERROR: One (and only one) SysEx filename needs to be specified.'
check_error "$ONE" -f U1 -t U2 -o out.syx a.syx b.syx
check_error "$ONE" -f U1 -t U2 -o out.syx
check_error "$ONE" -f U1 -t U2 -o -q          # -o takes -q as its value

# The listing takes an input and at most -f, -q and -s; its checks replace those above.
LIST_ONLY='ERROR: -l only lists; it takes no -t, -o, -swap or -map.'
check_error "$LIST_ONLY" -l -t U2 in.syx
check_error "$LIST_ONLY" -l -f U1 -o out.syx in.syx
check_error "$LIST_ONLY" -l -swap in.syx
check_error "$LIST_ONLY" -l -t U2                    # the first check wins
check_error "$ONE" -l
check_error "$ONE" -l -f U8 a.syx b.syx
version -l -version -t U2                            # -version still wins
version -l=false -version

# Several groups in one pass: -map takes none of -f, -t and -swap, and no -l; then the
# output and input names as for a renumbering.
MAP_ONLY='ERROR: -map takes no -f, -t or -swap.'
check_error "$MAP_ONLY" -map U5=U3 -f U1 -o out.syx in.syx
check_error "$MAP_ONLY" -t U2 -map U5=U3 -o out.syx in.syx
check_error "$MAP_ONLY" -map U5=U3 -swap -o out.syx in.syx
check_error "$MAP_ONLY" -l -map U5=U3 -f U5 in.syx     # before the listing's own check
check_error "$MAP_ONLY" -map U5=U3 -f U5               # before the names
check_error "$LIST_ONLY" -l -map U5=U3 in.syx
check_error "$LIST_ONLY" -map U5=U3 -l                 # whatever the order
check_error "$ONE" -map U5=U3 -o out.syx
check_error "$ONE" -map U5=U3 -o out.syx a.syx b.syx
version -map U5=U3 -f U5 -l -version                   # -version still wins

missing_output_name -f U1 -t U2 in.syx
missing_output_name -f U1 -t U2 -o= in.syx
missing_output_name -map U5=U3 in.syx
missing_output_name -swap=false -map U5=U3,U6=U4 in.syx  # a switch given as false is not given

# Options after the file name: the options end at the first file name, so what comes after
# it is more file names and the refusal names another cause; its lines stay, and a NOTE
# after them says why. after_file_name NOTE_WORDS USAGE ERROR ARGS...: NOTE_WORDS is "WORD
# NAME" of the NOTE, USAGE is "usage" when the usage text comes first, ERROR the refusal's
# line (or empty); status 1 and no file.
after_file_name() {
  local word=${1% *} name=${1#* } usage=$2 error=$3
  shift 3
  new_case "option after the file name: $*"
  fixture demo.syx 'a34=8'
  run "$@"
  expect_status 1
  refusal_err() {
    if [ "$usage" = usage ]; then usage_text_err; fi
    if [ -n "$error" ]; then printf '%s\n' "$error"; fi
    printf 'NOTE: Options go before the file name: %s came after %s.\n' "$word" "$name"
  }
  if [ "$usage" = usage ]; then
    usage_text_out | expect_out
    { usage_text_out; refusal_err; } | expect_merged
  fi
  refusal_err | expect_err
  verify
  expect_no_file a.syx
  expect_no_file out.syx
  cmp -s "$TOP/setup/demo.syx" demo.syx || fail "demo.syx changed"
}
NO_O='ERROR: -o output_filename.syx is required.'
after_file_name '-o demo.syx' usage "$NO_O" -f U8 -t U12 demo.syx -o a.syx
after_file_name '-t demo.syx' usage "$NO_O" -f U1 demo.syx -t U2 -o out.syx  # the first such word
after_file_name '-f demo.syx' '' "$ONE" -l demo.syx -f U8
after_file_name '-q demo.syx' '' "$ONE" -f U1 -t U2 -o out.syx demo.syx -q
after_file_name '-s demo.syx' '' "$ONE" -l -q demo.syx -s
after_file_name '-s a.syx' '' "$ONE" -f U1 -t U2 -o out.syx a.syx demo.syx -s  # the first name
after_file_name '--o demo.syx' '' "$ONE" -f U1 -t U2 -o out.syx -- demo.syx --o a.syx  # as given
after_file_name '-version demo.syx' usage '' demo.syx -version      # the options end at demo.syx
after_file_name '-t demo.syx' '' "$SAME" -f U1 -t U1 demo.syx -t U2
after_file_name '-all demo.syx' '' 'ERROR: -send takes no input file name.' \
  -send new.syx -port p demo.syx -all
# No NOTE: a lone dash is no option, nothing but file names, or the parser refused first.
check_error "$ONE" -f U1 -t U2 -o out.syx in.syx -
check_error "$ONE" -f U1 -t U2 -o out.syx a.syx b.syx
parse_error 'flag provided but not defined: -x' -f U1 -x in.syx -o out.syx

RANGE='should be 1-32, e.g., U29'
parse_error "invalid value \"U33\" for flag -f: $RANGE" -f U33 -t U2 -o out.syx in.syx
parse_error "invalid value \"\" for flag -f: $RANGE" -f=
parse_error "invalid value \"\" for flag -f: $RANGE" -f ''
parse_error "invalid value \"A0\" for flag -t: $RANGE" -f U1 --t A0
parse_error "invalid value \"U+5\" for flag -t: $RANGE" -t=U+5
parse_error "invalid value \"\\x1b[31m\" for flag -f: $RANGE" -f $'\e[31m'
# Windows hands a program its words as UTF-16, so a byte that is not UTF-8 never gets there.
[ -z "$ON_WINDOWS" ] && parse_error "invalid value \"\\xff\\\"\" for flag -f: $RANGE" -f $'\xff"'
parse_error "invalid value \"é\\u00a0\" for flag -f: $RANGE" -f $'é\u00a0'
PAIR='each pair is FROM=TO, e.g., U5=U3'
parse_error "invalid value \"U5\" for flag -map: $PAIR" -map U5 -o out.syx in.syx
parse_error "invalid value \"U5=U3,\" for flag -map: $PAIR" -map U5=U3, -o out.syx in.syx
parse_error "invalid value \"\" for flag -map: $PAIR" -map=
parse_error "invalid value \"U5=U33\" for flag -map: $RANGE" -map U5=U33
parse_error "invalid value \"U6=U2\" for flag -map: U6 is mapped twice" -map U5=U3,6=U4 --map U6=U2
parse_error "invalid value \"u5=5\" for flag -map: U5=U5 maps a group to itself" -map u5=5
parse_error 'flag provided but not defined: -F' -F U8
parse_error 'flag provided but not defined: -Version' -Version
parse_error 'flag provided but not defined: -x' -f U1 --x=3 -t U2
parse_error 'flag needs an argument: -o' -f U1 -t U2 -o
parse_error 'flag needs an argument: -t' -f U1 --t
parse_error 'invalid boolean value "yes" for -q: parse error' -q=yes
parse_error 'invalid boolean value "" for -version: parse error' -version=
parse_error 'bad flag syntax: ---f' ---f U8
parse_error 'bad flag syntax: -=U8' -=U8
parse_error 'flag provided but not defined: -x' -version -x   # errors come before -version

# The talk with the instrument: -ports, -fetch and -send go one at a time, take none of the
# renumbering's options nor an input name, and the options of each go with it only; all
# checked before any port or file, with or without MIDI in the build.
check_error 'ERROR: -ports and -send go one at a time.' -ports -send new.syx
check_error 'ERROR: -fetch and -send go one at a time.' -send new.syx -fetch U1 -port p -o o.syx
check_error 'ERROR: -ports, -fetch and -send go one at a time.' -ports -fetch U1 -send new.syx
check_error 'ERROR: -fetch takes no input file name.' -fetch U1 -port p -o o.syx in.syx
check_error 'ERROR: -send takes no input file name.' -send new.syx -port p in.syx
for renumbering in '-f U8' '-t U12' -swap '-map U5=U3' -l '-lib px' '-lib-was px'; do
  # shellcheck disable=SC2086
  check_error "ERROR: -send takes no ${renumbering%% *}." -send missing.syx -port p $renumbering
done
check_error 'ERROR: -ports takes no -swap.' -ports -swap
check_error 'ERROR: -fetch takes no -map.' -fetch U1 -port p -o o.syx -map U5=U3
check_error 'ERROR: -ports takes no -o.' -ports -o o.syx
check_error 'ERROR: -send takes no -o.' -send new.syx -port p -o o.syx
check_error 'ERROR: -port goes with -fetch, -receive or -send only.' -ports -port p
check_error 'ERROR: -port goes with -fetch, -receive or -send only.' -f U8 -t U12 -o o.syx -port p in.syx
check_error 'ERROR: -midi goes with -ports, -fetch, -receive or -send only.' -l -midi jack in.syx
check_error 'ERROR: -cable goes with -fetch or -send only.' -l -cable in.syx
for option in '-backup b.syx' -all '-pause 5' -no-read-back; do
  # shellcheck disable=SC2086
  check_error "ERROR: ${option%% *} goes with -send only." -fetch U1 -port p -o o.syx $option
  # shellcheck disable=SC2086
  check_error "ERROR: ${option%% *} goes with -send only." $option
done
check_error "ERROR: -fetch needs -port NAME, part of the name of the instrument's MIDI port." \
  -fetch U1 -o o.syx
check_error "ERROR: -send needs -port NAME, part of the name of the instrument's MIDI port." \
  -send new.syx
check_error 'ERROR: -fetch needs -o FILE, the new file for the programs it fetches.' -fetch U1 -port p
check_error 'ERROR: -no-read-back makes no backup; it takes no -backup.' \
  -send new.syx -port p -no-read-back -backup b.syx
PAUSE='the pause is whole milliseconds from 0 to 2000'
parse_error "invalid value \"2001\" for flag -pause: $PAUSE" -send new.syx -port p -pause 2001
parse_error "invalid value \"-1\" for flag -pause: $PAUSE" -pause=-1
parse_error "invalid value \"1.5\" for flag -pause: $PAUSE" -pause 1.5
parse_error "invalid value \"\" for flag -pause: $PAUSE" -pause ''
BANKS='banks are U1-U4, F1-F4, A1-A4 and edit, comma-separated'
parse_error "invalid value \"U5\" for flag -fetch: $BANKS" -fetch U5
parse_error "invalid value \"U1,\" for flag -fetch: $BANKS" -fetch U1,
parse_error "invalid value \"Edit buffer\" for flag -fetch: $BANKS" -fetch 'Edit buffer'
parse_error 'invalid value "U1,edit,U1" for flag -fetch: U1 is named twice' -fetch U1,edit,U1
parse_error 'invalid value "core" for flag -midi: the MIDI back ends are alsa and jack' -midi core

if [ -n "${SGRENUM_HAS_MIDI:-}" ]; then
  # No JACK server of that name, and -midi leaves out ALSA: no ports, whatever the machine.
  new_case "-ports with no ports"
  JACK_DEFAULT_SERVER="sgrenum-none-$$" run -ports -midi jack
  expect_status 2
  echo 'NOTE: No MIDI inputs or outputs found (tried jack).' | expect_err
  verify
  new_case "-fetch with no ports asks nothing and leaves no file"
  JACK_DEFAULT_SERVER="sgrenum-none-$$" run -fetch U1 -port prophet -midi jack -o got.syx
  expect_status 1
  echo 'ERROR: No MIDI output'"'"'s name contains "prophet". There are no MIDI ports (tried jack).' |
    expect_err
  verify
  expect_no_file got.syx
else
  for talk in -ports '-fetch U1 -port p -o got.syx' '-send new.syx -port p'; do
    new_case "no MIDI in the build: $talk"
    # shellcheck disable=SC2086
    run $talk
    expect_status 1
    echo 'ERROR: This sgrenum was built without MIDI; the page (sgrenum.html) talks to the instrument, and so does the sgrenum that make install or make package builds with RtMidi (Debian: librtmidi-dev).' |
      expect_err
    verify
    expect_no_file got.syx
  done
fi

# The program name in the banner and usage line is the first word as invoked.
if [ -z "$ON_WINDOWS" ]; then
  new_case "program name as invoked"
  ln -s "$SGRENUM" renamed
  INVOKE_AS=./renamed run -q
  expect_status 1
  { banner ./renamed; echo; } | expect_out
  { usage_line ./renamed; listing; } | expect_err
  { banner ./renamed; echo; usage_line ./renamed; listing; } | expect_merged
  verify
fi

new_case "build stamp: UTC to the minute, fourteen characters"
[[ $SGRENUM_BUILD_STAMP =~ ^[0-9]{8}T[0-9]{4}Z$ ]] || fail "stamp $SGRENUM_BUILD_STAMP"

# The checks come before any file is touched.
new_case "checks touch no file"
run -f U1 -t U1 -o out.syx missing.syx
expect_status 1
echo "$SAME" | expect_err
verify
expect_no_file out.syx

finish
