#!/usr/bin/env bash
# The standard streams as callers really hand them over: closed descriptors, which no file
# the tool opens may take (or the report would land in the output file), and terminals, on
# which no file name or option word may act as a control sequence.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# --- Closed standard descriptors --------------------------------------------------------

# with_closed "0 2" COMMAND...: runs COMMAND with those descriptors closed and the others
# on files of the case folder (got.out, got.err; standard input from nothing).
with_closed() {
  local closed=$1
  shift
  case $closed in
    0) "$@" <&- >../got.out 2>../got.err ;;
    1) "$@" </dev/null >&- 2>../got.err ;;
    2) "$@" </dev/null >../got.out 2>&- ;;
    "0 1") "$@" <&- >&- 2>../got.err ;;
    "0 2") "$@" <&- >../got.out 2>&- ;;
    "1 2") "$@" </dev/null >&- 2>&- ;;
    "0 1 2") "$@" <&- >&- 2>&- ;;
  esac
}

# expect_null_descriptors "0 2": the shim's report says that each closed descriptor was
# open on the null device at exit and that none of the three led to a file of the run.
expect_null_descriptors() {
  local closed=$1 descriptor target
  [ -f ../descriptors ] || { fail "no descriptor report"; return; }
  while read -r descriptor target; do
    case " $closed " in
      *" $descriptor "*) [ "$target" = /dev/null ] || fail "descriptor $descriptor led to $target" ;;
    esac
    case $target in
      *.syx) fail "descriptor $descriptor led to $target" ;;
    esac
  done <../descriptors
}

# Every way of closing 0, 1 and 2, in each mode: the output file and the status of a run
# with all three open. Under a runner such as valgrind, which needs its own standard error,
# the cases with descriptor 2 closed are left out.
STANDARD_MODES=("" -q -s -l)

# standard_case MODE TITLE: starts a case for one mode: its input, ARGS (the words of the
# run in that mode) and, in "$TOP/want", the files of the run with every stream open,
# whose status is in WANT_STATUS.
standard_case() {
  local mode=$1
  new_case "$2, mode '${mode:-report}'"
  fixture in.syx 'a34=8' 'a34=3,b99=8' 'other:5c:325' 'a34=1'
  ARGS=(-f U8 -t U12 -o out.syx in.syx)
  [ "$mode" = -l ] && ARGS=(-l in.syx)
  [ -n "$mode" ] && [ "$mode" != -l ] && ARGS=("$mode" "${ARGS[@]}")
  cd "$TOP" && rm -rf want && cp -a setup want && cd want || exit 1
  $RUNNER "$SGRENUM" "${ARGS[@]}" >"$TOP/want.out" 2>"$TOP/want.err"
  WANT_STATUS=$?
}

# show_open_run: what the run with every stream open printed, for a status that differs.
show_open_run() {
  echo "  the run with every stream open printed:"
  sed 's/^/    out: /' "$TOP/want.out" | head -n 5
  sed 's/^/    err: /' "$TOP/want.err" | head -n 5
}

closed_descriptor_cases() {
  local mode closed status
  for mode in "${STANDARD_MODES[@]}"; do
    standard_case "$mode" "closed standard descriptors: the output and status of an open run"
    for closed in 0 1 2 "0 1" "0 2" "1 2" "0 1 2"; do
      if [ -n "$RUNNER" ] && [[ $closed == *2* ]]; then continue; fi
      cd "$TOP" && rm -rf run descriptors && cp -a setup run && cd run || exit 1
      if [ -n "${SGRENUM_DESCRIPTOR_SHIM:-}" ] && [ -z "$RUNNER" ]; then
        LD_PRELOAD=$SGRENUM_DESCRIPTOR_SHIM SGRENUM_DESCRIPTOR_REPORT=$TOP/descriptors \
          with_closed "$closed" "$SGRENUM" "${ARGS[@]}"
        status=$?
        expect_null_descriptors "$closed"
      else
        # shellcheck disable=SC2086 # the runner is a command and its words
        with_closed "$closed" $RUNNER "$SGRENUM" "${ARGS[@]}"
        status=$?
      fi
      [ "$status" = "$WANT_STATUS" ] ||
        { fail "closed $closed: status $status, want $WANT_STATUS"; show_open_run; }
      diff -r "$TOP/want" "$TOP/run" >/dev/null || fail "closed $closed: the files differ from an open run's"
    done
  done
}

# On Windows a missing standard handle lends its number to no file: a program started
# with no console and no standard handles at all gives the same files and status.
detached_cases() {
  local mode status
  for mode in "${STANDARD_MODES[@]}"; do
    standard_case "$mode" "no console and no standard handles: the output and status of a console run"
    cd "$TOP" && rm -rf run && cp -a setup run && cd run || exit 1
    $RUNNER "$SGRENUM_RUN_DETACHED" "$PROGRAM_NAME" "${ARGS[@]}" >../got.out 2>../got.err
    status=$?
    [ "$status" = "$WANT_STATUS" ] || { fail "status $status, want $WANT_STATUS"; show_open_run; }
    diff -r "$TOP/want" "$TOP/run" >/dev/null || fail "the files differ from a console run's"
    [ -s ../got.out ] && fail "standard output reached the caller: $(head -c 200 ../got.out)"
    [ -s ../got.err ] && fail "standard error reached the caller: $(head -c 200 ../got.err)"
  done
}

if [ -n "$ON_WINDOWS" ]; then detached_cases; else closed_descriptor_cases; fi

# --- Names on a terminal ----------------------------------------------------------------

# A name that would retitle the window and clear the screen: ESC ] 0 ; owned BEL ESC [ 2 J,
# then CR, DEL and U+009B (CSI in UTF-8), each shown on a terminal as one "?".
HOSTILE=$'\e]0;owned\a\e[2J\r\x7f\xc2\x9b'
SHOWN='?]0;owned??[2J???'

# in_terminal ARGS...: runs sgrenum in the case folder with both streams on a terminal;
# what reached it is in ../got.terminal, the status in GOT_STATUS.
in_terminal() {
  cd "$TOP" && rm -rf run && cp -a setup run && cd run || exit 1
  # shellcheck disable=SC2086 # the runner is a command and its words
  "$SGRENUM_RUN_IN_TERMINAL" ../got.terminal -- $RUNNER "$SGRENUM" "$@"
  GOT_STATUS=$?
}

# expect_terminal: ../got.terminal holds exactly the text on standard input, and none of
# the control bytes of the hostile name.
expect_terminal() {
  cat >"$TOP/want.terminal"
  cmp -s "$TOP/want.terminal" "$TOP/got.terminal" || {
    fail "the terminal got (want, then got):"
    od -c "$TOP/want.terminal" | head -n 12
    echo "  ---"
    od -c "$TOP/got.terminal" | head -n 12
  }
  LC_ALL=C grep -q $'[\e\a\r\x7f]\|\xc2\x9b' "$TOP/got.terminal" && fail "a control byte reached the terminal"
}

terminal_cases() {
  new_case "a hostile input name on a terminal: '?' for each control character"
  fixture "in$HOSTILE.syx" 'a34=8,namea=Pad'
  in_terminal -f U8 -t U12 -o out.syx "in$HOSTILE.syx"
  [ "$GOT_STATUS" = 0 ] || fail "status $GOT_STATUS"
  { echo "Renumbering sample groups from U8 to U12 referenced in: in$SHOWN.syx"
    printf '    CHANGED: U1 P1: LayerA: %-20s \n' Pad
    echo 'Updated 1 presets out of 1 found in .syx file.'
    echo 'New SysEx filename: out.syx'; } | expect_terminal
  in_terminal -l "in$HOSTILE.syx"
  [ "$GOT_STATUS" = 0 ] || fail "-l: status $GOT_STATUS"
  { echo "Sample groups referenced in: in$SHOWN.syx"
    printf '    U1 P1: LayerA: %-20s (U8, Factory)  LayerB: %-20s (Factory, Factory)\n' Pad 'Layer B 1'
    echo 'Listed 1 presets out of 1 found in .syx file.'
    echo 'Sample groups referenced: Factory in 1 presets, U8 in 1 presets.'; } | expect_terminal

  new_case "a hostile output name on a terminal: the notes and the last line"
  fixture in.syx 'a34=3'
  in_terminal -f U8 -t U12 -o "out$HOSTILE.syx" in.syx
  [ "$GOT_STATUS" = 2 ] || fail "status $GOT_STATUS"
  [ -f "out$HOSTILE.syx" ] || fail "the output was not made under its name as typed"
  { echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'
    echo "New SysEx filename: out$SHOWN.syx"
    echo 'NOTE: Sample group U8 not referenced in in.syx.'
    echo "NOTE: No changes made, so out$SHOWN.syx should hopefully have the same content."; } |
    expect_terminal

  new_case "a hostile missing input on a terminal: the open error"
  in_terminal -f U8 -t U12 -o out.syx "missing$HOSTILE.syx"
  [ "$GOT_STATUS" = 1 ] || fail "status $GOT_STATUS"
  echo "Error while opening file: open missing$SHOWN.syx: No such file or directory" | expect_terminal

  new_case "a hostile unknown option on a terminal: the parser's message"
  in_terminal "-x$HOSTILE" -f U8 in.syx
  [ "$GOT_STATUS" = 2 ] || fail "status $GOT_STATUS"
  { echo "flag provided but not defined: -x$SHOWN"; banner "$PROGRAM_NAME"; echo; usage_line "$PROGRAM_NAME"; listing; } |
    expect_terminal
}

# The same runs into pipes and files: every byte as typed, for scripts that read them.
pipe_cases() {
  new_case "a hostile input name into a pipe: the bytes as typed"
  fixture "in$HOSTILE.syx" 'a34=8,namea=Pad'
  run -f U8 -t U12 -o out.syx "in$HOSTILE.syx"
  expect_status 0
  { echo "Renumbering sample groups from U8 to U12 referenced in: in$HOSTILE.syx"
    printf '    CHANGED: U1 P1: LayerA: %-20s \n' Pad
    echo 'Updated 1 presets out of 1 found in .syx file.'
    echo 'New SysEx filename: out.syx'; } | expect_out
  verify

  new_case "a hostile output name into a pipe: the bytes as typed"
  fixture in.syx 'a34=3'
  run -f U8 -t U12 -o "out$HOSTILE.syx" in.syx
  expect_status 2
  { echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'
    echo "New SysEx filename: out$HOSTILE.syx"; } | expect_out
  { echo 'NOTE: Sample group U8 not referenced in in.syx.'
    echo "NOTE: No changes made, so out$HOSTILE.syx should hopefully have the same content."; } |
    expect_err
  cat "$TOP/want.out" "$TOP/want.err" | expect_merged
  verify

  new_case "a hostile missing input into a pipe: the bytes as typed"
  run -f U8 -t U12 -o out.syx "missing$HOSTILE.syx"
  expect_status 1
  echo "Error while opening file: open missing$HOSTILE.syx: No such file or directory" | expect_err
  verify

  new_case "a hostile unknown option into a pipe: the bytes as typed"
  run "-x$HOSTILE" -f U8 in.syx
  expect_status 2
  { banner "$PROGRAM_NAME"; echo; } | expect_out
  { echo "flag provided but not defined: -x$HOSTILE"; usage_line "$PROGRAM_NAME"; listing; } | expect_err
  { echo "flag provided but not defined: -x$HOSTILE"; banner "$PROGRAM_NAME"; echo; usage_line "$PROGRAM_NAME"; listing; } |
    expect_merged
  verify
}

# No terminal to open under Wine; on Windows a file name cannot hold these bytes anyway.
if [ -z "$ON_WINDOWS" ]; then
  terminal_cases
  pipe_cases
fi

finish
