#!/usr/bin/env bash
# Files as the instrument and patch librarians write them: Program Data mixed with an edit
# buffer (renumbered like a program) and other messages of the instrument (kept byte for
# byte in their place), and the errors that such files can end with.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

opening() { printf 'Renumbering sample groups from %s to %s referenced in: %s\n' "$1" "$2" "$3"; }
name() { printf '%-20s' "$1"; }  # a layer name as the report shows it: 20 wide
WARNING='WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to try.'
FOREIGN='ERROR: Not Prophet X/XL SysEx Program Data.'

# A librarian's file: a global-settings message first, programs, the edit buffer between
# them, a sample-name dump, and a playlist at the very end, as in the factory bank.
MIXED=(
  'other:0f:40'
  'bank=0,prgm=0,a34=8,namea=Glass Choir'
  'edit:b99=8,nameb=Being Edited'
  'bank=0,prgm=1,a34=3'
  'other:41:1200'
  'bank=1,prgm=7,b34=8,nameb=Vinyl Noise'
  'other:5c:325'
)
MIXED_RENUMBERED=(
  'other:0f:40'
  'bank=0,prgm=0,a34=44,namea=Glass Choir'
  'edit:b99=44,nameb=Being Edited'
  'bank=0,prgm=1,a34=3'
  'other:41:1200'
  'bank=1,prgm=7,b34=44,nameb=Vinyl Noise'
  'other:5c:325'
)
mixed_report() {
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name 'Glass Choir')"
  printf '    CHANGED: Edit buffer: LayerB: %s\n' "$(name 'Being Edited')"
  printf '    CHANGED: U2 P8: LayerB: %s\n' "$(name 'Vinyl Noise')"
  echo 'Updated 3 presets out of 4 found in .syx file.'
  echo 'Kept 3 other SysEx messages of the instrument unchanged.'
  echo 'New SysEx filename: out.syx'
}

new_case "a mixed file: presets renumbered, other messages kept in their place"
fixture in.syx "${MIXED[@]}"
fixture "$TOP/want.syx" "${MIXED_RENUMBERED[@]}"
run -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ opening U8 U12 in.syx; mixed_report; } | expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; opening U8 U12 in.syx; mixed_report; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"
expect_file in.syx "$TOP/setup/in.syx"

if [ -z "$ON_WINDOWS" ]; then
  new_case "a mixed file read from a pipe in small pieces gives the same result"
  fixture in.syx "${MIXED[@]}"
  fixture "$TOP/want.syx" "${MIXED_RENUMBERED[@]}"
  # Pieces of 700 bytes, so reads return short inside every kind of message.
  STDIN_FEEDER='feed_in_pieces in.syx 700'
  run -f U8 -t U12 -o out.syx /dev/stdin
  expect_status 0
  # A pipe has no size to warn about.
  { opening U8 U12 /dev/stdin; mixed_report; } | expect_out
  verify
  expect_file out.syx "$TOP/want.syx"
fi

new_case "a factory bank: 512 programs and a playlist, the playlist kept at the end"
fixture in.syx --repeat 513 'a34=8' 'a34=1' 'a34=2' 'a34=3' 'a34=8' 'a34=5' 'a34=6' 'a34=7' \
  'a34=8' 'a34=41' 'a34=42' 'a34=43' 'a34=8' 'a34=45' 'a34=46' 'a34=47'
fixture playlist.syx 'other:5c:325'
fixture "$TOP/want.syx" --repeat 512 'a34=44' 'a34=1' 'a34=2' 'a34=3' 'a34=44' 'a34=5' 'a34=6' \
  'a34=7' 'a34=44' 'a34=41' 'a34=42' 'a34=43' 'a34=44' 'a34=45' 'a34=46' 'a34=47'
head -c $((512 * 4690)) in.syx >bank.syx
cat bank.syx playlist.syx >in.syx
cat playlist.syx >>"$TOP/want.syx"
rm bank.syx playlist.syx
[ "$(stat -c %s in.syx)" -eq 2401605 ] || fail "the factory bank is $(stat -c %s in.syx) bytes"
run -s -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ opening U8 U12 in.syx; echo 'Updated 128 presets out of 512 found in .syx file.';
  echo 'Kept 1 other SysEx message of the instrument unchanged.';
  echo 'New SysEx filename: out.syx'; } | expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; opening U8 U12 in.syx; echo 'Updated 128 presets out of 512 found in .syx file.';
  echo 'Kept 1 other SysEx message of the instrument unchanged.';
  echo 'New SysEx filename: out.syx'; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "only other messages: kept, and the run changed nothing"
fixture in.syx 'other:5c:325' 'other:10:6'
run -f U8 -t U12 -o out.syx in.syx
expect_status 2
{ opening U8 U12 in.syx; echo 'Kept 2 other SysEx messages of the instrument unchanged.';
  echo 'New SysEx filename: out.syx'; } | expect_out
{ echo "$WARNING"; echo 'NOTE: Sample group U8 not referenced in in.syx.';
  echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'; } | expect_err
{ echo "$WARNING"; opening U8 U12 in.syx;
  echo 'Kept 2 other SysEx messages of the instrument unchanged.';
  echo 'New SysEx filename: out.syx'; echo 'NOTE: Sample group U8 not referenced in in.syx.';
  echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'; } |
  expect_merged
verify
expect_file out.syx "$TOP/setup/in.syx"

new_case "quiet mode hides the Kept line"
fixture in.syx 'a34=8' 'other:5c:325'
fixture "$TOP/want.syx" 'a34=44' 'other:5c:325'
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 0
echo "$WARNING" | expect_err
verify
expect_file out.syx "$TOP/want.syx"

# Each way a file of the instrument can end badly, after a program and a kept message:
# the message, its stream, status 1, and the output keeping everything before the fault.
# bad_ending NAME STREAM MESSAGE: the bytes of the bad ending are in $TOP/bad.bin.
bad_ending() {
  local case_name=$1 stream=$2 message=$3
  new_case "$case_name"
  fixture good.syx 'a34=8,namea=First' 'other:5c:325'
  fixture "$TOP/want.syx" 'a34=44,namea=First' 'other:5c:325'
  cat good.syx "$TOP/bad.bin" >in.syx
  rm good.syx
  run -s -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  opening U8 U12 in.syx | expect_out
  if [ "$stream" = out ]; then
    { opening U8 U12 in.syx; echo "$message"; } | expect_out
    echo "$WARNING" | expect_err
    { echo "$WARNING"; opening U8 U12 in.syx; echo "$message"; } | expect_merged
  else
    { echo "$WARNING"; echo "$message"; } | expect_err
    { echo "$WARNING"; opening U8 U12 in.syx; echo "$message"; } | expect_merged
  fi
  verify
  expect_file out.syx "$TOP/want.syx"
}

"$MAKE_FIXTURE" "$TOP/edit.syx" 'edit:a34=8'
"$MAKE_FIXTURE" "$TOP/long.syx" 'other:20:65536'

head -c 3000 "$TOP/edit.syx" >"$TOP/bad.bin"
bad_ending "an edit buffer cut short" err \
  'ERROR: Edit Buffer Data block cut short after 3000 of 4688 bytes.'

head -c 4685 "$TOP/edit.syx" >"$TOP/bad.bin"
bad_ending "an edit buffer one byte short of its payload" err \
  'ERROR: Edit Buffer Data block cut short after 4685 of 4688 bytes.'

printf '\xf0\x01\x30\x5c\x01\x02\x03' >"$TOP/bad.bin"
bad_ending "another message cut short by the end of the input" err \
  'ERROR: SysEx message cut short after 7 bytes.'

{ printf '\xf0\x01\x30\x5c\x01\x02'; cat "$TOP/edit.syx"; } >"$TOP/bad.bin"
bad_ending "another message broken by the start of the next" err \
  'ERROR: SysEx message cut short after 6 bytes.'

{ head -c 65535 "$TOP/long.syx"; printf '\x00\xf7'; } >"$TOP/bad.bin"
bad_ending "another message longer than 65536 bytes" err \
  'ERROR: SysEx message longer than 65536 bytes.'

printf '\xf0\x01\x30\x80\x01\xf7' >"$TOP/bad.bin"
bad_ending "a type of 0x80 or above" out "$FOREIGN"

printf '\xf0\x43\x10\x4c\x00\xf7' >"$TOP/bad.bin"
bad_ending "a message of another manufacturer" out "$FOREIGN"

# A program or edit buffer cut inside, an F7 or the next message's F0 before its end bytes,
# is an error, never a program made up of the two: the programs before it reach the output
# and are reported, the cut one is neither, and -send refuses the file with the same words.
# cut_inside NAME BYTES CUT: $TOP/cut.bin holds the cut message and whatever follows it;
# BYTES is the count in the error, CUT "Program Data" or "Edit Buffer Data".
cut_inside() {
  local case_name=$1 bytes=$2 kind=$3 length=4690 size
  [ "$kind" = "Program Data" ] || length=4688
  local error="ERROR: $kind block cut short after $bytes of $length bytes."
  new_case "$case_name"
  fixture good.syx 'a34=8,namea=First' 'other:5c:325'
  fixture "$TOP/want.syx" 'a34=44,namea=First' 'other:5c:325'
  cat good.syx "$TOP/cut.bin" >in.syx
  rm good.syx
  size=$(stat -c %s in.syx)
  local warning=
  [ $((size % 4690)) -eq 0 ] || warning=$WARNING$'\n'
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  { opening U8 U12 in.syx; printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)"; } |
    expect_out
  printf '%s%s\n' "$warning" "$error" | expect_err
  { printf '%s' "$warning"; opening U8 U12 in.syx
    printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)"; echo "$error"; } | expect_merged
  verify
  expect_file out.syx "$TOP/want.syx"

  run -l in.syx
  expect_status 1
  local listed
  listed=$(printf '    U1 P1: LayerA: %s (U8, Factory)  LayerB: %s (Factory, Factory)' \
    "$(name First)" "$(name 'Layer B 1')")
  { echo 'Sample groups referenced in: in.syx'; echo "$listed"; } | expect_out
  printf '%s%s\n' "$warning" "$error" | expect_err
  { printf '%s' "$warning"; echo 'Sample groups referenced in: in.syx'; echo "$listed"
    echo "$error"; } | expect_merged
  verify

  if [ -n "${SGRENUM_HAS_MIDI:-}" ]; then
    # The file is read before any MIDI port is looked for.
    JACK_DEFAULT_SERVER="sgrenum-none-$$" run -send in.syx -port prophet -midi jack -backup b.syx
    expect_status 1
    : | expect_out
    printf '%s\n' "$error" | expect_err
    printf '%s\n' "$error" | expect_merged
    verify
    expect_no_file b.syx
  fi
}

"$MAKE_FIXTURE" "$TOP/program.syx" 'bank=0,prgm=1,a34=8,namea=Cut'
"$MAKE_FIXTURE" "$TOP/next.syx" 'bank=0,prgm=2,a34=8,namea=Next'

"$MAKE_FIXTURE" "$TOP/playlist.syx" 'other:5c:325'
{ head -c 4364 "$TOP/program.syx"; printf '\xf7'; cat "$TOP/playlist.syx" "$TOP/next.syx"; } \
  >"$TOP/cut.bin"
cut_inside "a program cut inside its payload, its F7 kept, before a playlist" 4365 "Program Data"

{ head -c 4001 "$TOP/program.syx"; cat "$TOP/next.syx"; } >"$TOP/cut.bin"
cut_inside "a program cut with the next one's F0 right after" 4001 "Program Data"

{ head -c 4 "$TOP/program.syx"; cat "$TOP/next.syx"; } >"$TOP/cut.bin"
cut_inside "a program cut after its identity, before its bank byte" 4 "Program Data"

{ head -c 3000 "$TOP/edit.syx"; printf '\xf7'; cat "$TOP/next.syx"; } >"$TOP/cut.bin"
cut_inside "an edit buffer cut inside, its F7 kept" 3001 "Edit Buffer Data"

{ head -c 2000 "$TOP/edit.syx"; cat "$TOP/next.syx"; } >"$TOP/cut.bin"
cut_inside "an edit buffer cut with the next one's F0 right after" 2000 "Edit Buffer Data"

{ head -c 4599 "$TOP/program.syx"; printf '\xf7'; } >"$TOP/cut.bin"
cut_inside "the last program of the file cut, its F7 kept" 4600 "Program Data"

# Bytes of 0x80 and above other than F0 and F7 in a packed payload, and end bytes of any
# value but an F0 (the next message's start), read as before: the program decodes with
# those top bits and is written clean.
new_case "top bits in packed data and odd end bytes are no cut"
fixture clean.syx 'a34=8,namea=Odd'
# The first two data bytes with their own top bits set (0xFE, 0xF8), then end bytes that
# are an F7 and a status byte.
{ head -c 7 clean.syx; printf '\xfe\xf8'; tail -c +10 clean.syx | head -c 4679
  printf '\xf7\x80'; } >in.syx
# Written clean: the top bits move into the group's flag byte, the end bytes are 00 F7.
cp clean.syx "$TOP/want.syx"
flag=$(od -An -tu1 -j6 -N1 clean.syx)
printf '%b' "\\0$(printf %03o $((flag | 3)))\\x7e\\x78" |
  dd of="$TOP/want.syx" bs=1 seek=6 conv=notrunc status=none
rm clean.syx
run -q -f U20 -t U21 -o out.syx in.syx
expect_status 2
{ echo 'NOTE: Sample group U20 not referenced in in.syx.'
  echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'; } | expect_err
verify
expect_file out.syx "$TOP/want.syx"

new_case "the longest other message, 65536 bytes, is kept"
fixture in.syx 'other:20:65536' 'a34=8'
fixture "$TOP/want.syx" 'other:20:65536' 'a34=44'
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 0
echo "$WARNING" | expect_err
verify
expect_file out.syx "$TOP/want.syx"

finish
