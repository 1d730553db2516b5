#!/usr/bin/env bash
# The renumbering run: the report, the totals, the notes, the exit status and the bytes of
# the output file, on inputs made by the project's fixture maker.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

opening() { printf 'Renumbering sample groups from %s to %s referenced in: %s\n' "$1" "$2" "$3"; }
name() { printf '%-20s' "$1"; }  # a layer name as the report shows it: 20 wide
WARNING='WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to try.'
notes() {
  printf 'NOTE: Sample group %s not referenced in %s.\n' "$1" "$2"
  printf 'NOTE: No changes made, so %s should hopefully have the same content.\n' "$3"
}

# Five programs: changed in layer A at 34, at 99, in layer B, in both, and not at all.
PROGRAMS=(
  'bank=0,prgm=4,a34=8,namea=Warm Pad'
  'bank=1,prgm=0,a99=8,a34=3,namea=Strings'
  'bank=9,prgm=127,b34=8,b99=8,nameb=Sub Bass'
  'bank=4,prgm=9,a34=8,a99=8,b99=8,namea=Both A,nameb=Both B'
  'bank=12,prgm=255,a34=44,b34=7'
)
RENUMBERED=(
  'bank=0,prgm=4,a34=44,namea=Warm Pad'
  'bank=1,prgm=0,a99=44,a34=3,namea=Strings'
  'bank=9,prgm=127,b34=44,b99=44,nameb=Sub Bass'
  'bank=4,prgm=9,a34=44,a99=44,b99=44,namea=Both A,nameb=Both B'
  'bank=12,prgm=255,a34=44,b34=7'
)
# The last program referred to U12 already, so the runs from U8 to U12 end with this.
MERGE='NOTE: 1 presets already referred to U12 before this run; they now share it with the renumbered ones (-swap exchanges two groups instead).'
report() {
  printf '    CHANGED: U1 P5: LayerA: %s \n' "$(name 'Warm Pad')"
  printf '    CHANGED: U2 P1: LayerA: %s \n' "$(name Strings)"
  printf '    CHANGED: A2 P128: LayerB: %s\n' "$(name 'Sub Bass')"
  printf '    CHANGED: F1 P10: LayerA: %s  LayerB: %s\n' "$(name 'Both A')" "$(name 'Both B')"
}

new_case "renumbers every reference and reports each changed program"
fixture in.syx "${PROGRAMS[@]}"
fixture "$TOP/want.syx" "${RENUMBERED[@]}"
run -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ opening U8 U12 in.syx; report; echo 'Updated 4 presets out of 5 found in .syx file.';
  echo 'New SysEx filename: out.syx'; } | expect_out
echo "$MERGE" | expect_err
{ opening U8 U12 in.syx; report; echo 'Updated 4 presets out of 5 found in .syx file.';
  echo 'New SysEx filename: out.syx'; echo "$MERGE"; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"
expect_file in.syx "$TOP/setup/in.syx"
[ "$(stat -c %a out.syx)" = 644 ] || fail "output mode $(stat -c %a out.syx)"

new_case "non-ASCII file names are used as typed"
fixture é.syx 'a34=8,namea=Chœur'
fixture "$TOP/want.syx" 'a34=44,namea=Chœur'
run -f U8 -t U12 -o 新しい.syx é.syx
expect_status 0
# The name's two non-ASCII bytes each show as "?": the report prints ASCII only.
{ opening U8 U12 é.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name 'Ch??ur')";
  echo 'Updated 1 presets out of 1 found in .syx file.'; echo 'New SysEx filename: 新しい.syx'; } |
  expect_out
verify
expect_file 新しい.syx "$TOP/want.syx"

new_case "summary mode: the totals without the CHANGED lines"
fixture in.syx "${PROGRAMS[@]}"
fixture "$TOP/want.syx" "${RENUMBERED[@]}"
run -s -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ opening U8 U12 in.syx; echo 'Updated 4 presets out of 5 found in .syx file.';
  echo 'New SysEx filename: out.syx'; } | expect_out
echo "$MERGE" | expect_err
{ opening U8 U12 in.syx; echo 'Updated 4 presets out of 5 found in .syx file.';
  echo 'New SysEx filename: out.syx'; echo "$MERGE"; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "quiet mode: nothing on standard output"
fixture in.syx "${PROGRAMS[@]}"
fixture "$TOP/want.syx" "${RENUMBERED[@]}"
run -q -s -f U8 -t U12 -o out.syx in.syx
expect_status 0
echo "$MERGE" | expect_err
verify
expect_file out.syx "$TOP/want.syx"

new_case "nothing to change: the notes name the group asked for, status 2"
fixture in.syx 'a34=3' 'b99=41'
run -f A1 -t U12 -o out.syx in.syx
expect_status 2
{ opening A1 U12 in.syx; echo 'New SysEx filename: out.syx'; } | expect_out
notes A1 in.syx out.syx | expect_err
{ opening A1 U12 in.syx; echo 'New SysEx filename: out.syx'; notes A1 in.syx out.syx; } |
  expect_merged
verify
expect_file out.syx "$TOP/setup/in.syx"

for mode in -q -s; do
  new_case "nothing to change in $mode mode: the notes still show"
  fixture in.syx 'a34=3'
  run $mode -f U12 -o out.syx in.syx
  expect_status 2
  if [ "$mode" = -s ]; then
    { opening U12 Factory in.syx; echo 'New SysEx filename: out.syx'; } | expect_out
    { opening U12 Factory in.syx; echo 'New SysEx filename: out.syx'; notes U12 in.syx out.syx; } |
      expect_merged
  fi
  notes U12 in.syx out.syx | expect_err
  verify
  expect_file out.syx "$TOP/setup/in.syx"
done

new_case "from the factory group: -t alone"
fixture in.syx 'a34=1,a99=1,b34=1,b99=1' 'a99=0,a34=1,b34=1,b99=1,namea=Was Factory'
fixture "$TOP/want.syx" 'a34=1,a99=1,b34=1,b99=1' 'a99=4,a34=1,b34=1,b99=1,namea=Was Factory'
run -t U4 -o out.syx in.syx
expect_status 0
{ opening Factory U4 in.syx; printf '    CHANGED: U1 P2: LayerA: %s \n' "$(name 'Was Factory')";
  echo 'Updated 1 presets out of 2 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
verify
expect_file out.syx "$TOP/want.syx"

new_case "nothing referenced from the factory group"
fixture in.syx 'a34=1,a99=1,b34=1,b99=1'
run -q -t U4 -o out.syx in.syx
expect_status 2
notes Factory in.syx out.syx | expect_err
verify

new_case "an empty input: no warning, an empty output, status 2"
: >in.syx
run -f U8 -t U12 -o out.syx in.syx
expect_status 2
{ opening U8 U12 in.syx; echo 'New SysEx filename: out.syx'; } | expect_out
notes U8 in.syx out.syx | expect_err
{ opening U8 U12 in.syx; echo 'New SysEx filename: out.syx'; notes U8 in.syx out.syx; } |
  expect_merged
verify
expect_file out.syx /dev/null

new_case "layer names cannot drive the terminal"
fixture in.syx $'a34=8,namea=\e[2J\a\x7f\xc3\xa9ok'
run -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ opening U8 U12 in.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name '?[2J????ok')";
  echo 'Updated 1 presets out of 1 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
verify

new_case "the output name is taken: the existing file is untouched"
fixture in.syx 'a34=8'
printf 'precious' >out.syx
run -f U8 -t U12 -o out.syx in.syx
expect_status 1
echo 'ERROR: Could not create output file: open out.syx: File exists' | expect_err
verify
expect_file out.syx <(printf 'precious')

new_case "a missing input leaves no output file"
run -f U8 -t U12 -o out.syx missing.syx
expect_status 1
echo 'Error while opening file: open missing.syx: No such file or directory' | expect_err
verify
expect_no_file out.syx

new_case "stray bytes after the last block: every block kept, no totals"
fixture in.syx 'a34=8,namea=First' 'a34=5'
fixture "$TOP/want.syx" 'a34=44,namea=First' 'a34=5'
printf 'junk' >>in.syx
run -f U8 -t U12 -o out.syx in.syx
expect_status 1
{ opening U8 U12 in.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)"; } | expect_out
{ echo "$WARNING"; echo 'Not start of SysEx Program Data'; } | expect_err
{ echo "$WARNING"; opening U8 U12 in.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)";
  echo 'Not start of SysEx Program Data'; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

# A failed close of the output means it may not hold what was written: an error, status 1,
# and no totals that claim success. The shim exists only for plain native builds.
if [ -n "${SGRENUM_FAIL_CLOSE_SHIM:-}" ] && [ -z "$RUNNER" ]; then
  new_case "a failed close of the output is a failed write"
  fixture in.syx 'a34=8,namea=First' 'a34=5'
  fixture "$TOP/want.syx" 'a34=44,namea=First' 'a34=5'
  # shellcheck disable=SC2016 # expanded by the run's shell, not here
  RUN_SETUP='export LD_PRELOAD=$SGRENUM_FAIL_CLOSE_SHIM SGRENUM_FAIL_CLOSE=/out.syx'
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  { opening U8 U12 in.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)"; } | expect_out
  echo 'close out.syx: Input/output error' | expect_err
  { opening U8 U12 in.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)";
    echo 'close out.syx: Input/output error'; } | expect_merged
  verify
  expect_file out.syx "$TOP/want.syx"
fi

new_case "a foreign block stops the run on standard output, in quiet mode too"
fixture in.syx 'a34=8' 'a34=8'
fixture "$TOP/want.syx" 'a34=44'
printf '\x31' | dd of=in.syx bs=1 seek=$((4690 + 2)) conv=notrunc status=none
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 1
echo 'ERROR: Not Prophet X/XL SysEx Program Data.' | expect_out
verify
expect_file out.syx "$TOP/want.syx"

new_case "a block cut short is an error, not a made-up program"
fixture in.syx 'a34=8' 'a34=8'
fixture "$TOP/want.syx" 'a34=44'
truncate -s $((4690 + 1000)) in.syx
run -s -f U8 -t U12 -o out.syx in.syx
expect_status 1
opening U8 U12 in.syx | expect_out
{ echo "$WARNING"; echo 'ERROR: Program Data block cut short after 1000 of 4690 bytes.'; } |
  expect_err
{ echo "$WARNING"; opening U8 U12 in.syx;
  echo 'ERROR: Program Data block cut short after 1000 of 4690 bytes.'; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "a last block without its end bytes is complete"
fixture in.syx 'a34=1' 'b34=8,nameb=Last'
fixture "$TOP/want.syx" 'a34=1' 'b34=44,nameb=Last'
truncate -s $((2 * 4690 - 2)) in.syx
run -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ opening U8 U12 in.syx; printf '    CHANGED: U1 P2: LayerB: %s\n' "$(name Last)";
  echo 'Updated 1 presets out of 2 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; opening U8 U12 in.syx; printf '    CHANGED: U1 P2: LayerB: %s\n' "$(name Last)";
  echo 'Updated 1 presets out of 2 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "dirty packing and odd end bytes are written in the clean form"
fixture in.syx 'a34=3'
cp in.syx "$TOP/want.syx"
# The last group holds one data byte: its flag byte's other six bits mean nothing.
last_flag=$(od -An -tu1 -j $((4690 - 4)) -N 1 in.syx)
printf '%b' "\\x$(printf %02x $((last_flag | 0x7E)))" |
  dd of=in.syx bs=1 seek=$((4690 - 4)) conv=notrunc status=none
printf '\x12\x34' | dd of=in.syx bs=1 seek=$((4690 - 2)) conv=notrunc status=none
cmp -s in.syx "$TOP/want.syx" && fail "the input was not made dirty"
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 2
notes U8 in.syx out.syx | expect_err
verify
expect_file out.syx "$TOP/want.syx"

if [ -z "$ON_WINDOWS" ]; then
  new_case "an input read from a pipe in small pieces gives the same result"
  fixture in.syx "${PROGRAMS[@]}"
  fixture "$TOP/want.syx" "${RENUMBERED[@]}"
  STDIN_FEEDER='feed_in_pieces in.syx 1000'
  run -f U8 -t U12 -o out.syx /dev/stdin
  expect_status 0
  { opening U8 U12 /dev/stdin; report; echo 'Updated 4 presets out of 5 found in .syx file.';
    echo 'New SysEx filename: out.syx'; } | expect_out
  echo "$MERGE" | expect_err
  { opening U8 U12 /dev/stdin; report; echo 'Updated 4 presets out of 5 found in .syx file.';
    echo 'New SysEx filename: out.syx'; echo "$MERGE"; } | expect_merged
  verify
  expect_file out.syx "$TOP/want.syx"
fi

finish
