#!/usr/bin/env bash
# Instrument libraries: the listing that names each reference's instrument, and the run that
# renumbers by name, on libraries made by the project's own library maker.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
: "${MAKE_LIBRARY:?}"

library() { "$MAKE_LIBRARY" "$@" || { echo "make_library failed: $*" >&2; exit 1; }; }
name() { printf '%-20s' "$1"; }  # a layer name as the report shows it: 20 wide
opening() {
  printf 'Renumbering instruments by name from library %s to library %s referenced in: %s\n' "$@"
}
# note_after_out NOTE: the run printed NOTE alone on standard error, after its standard
# output (which expect_out has given).
note_after_out() {
  echo "$1" | expect_err
  { cat "$TOP/want.out"; echo "$1"; } | expect_merged
}
no_changes() {
  printf 'NOTE: No instrument referenced in %s moves from library %s to library %s.\n' "$1" "$2" "$3"
  printf 'NOTE: No changes made, so %s should hopefully have the same content.\n' "$4"
}
# preset A1 A2 B1 B2 [FIELDS]: a program's recipe from its four references, each
# GROUP/NUMBER/CATEGORY as the bytes hold them (layer A's first, its second, then layer B's),
# and further recipe fields.
preset() {
  local recipe='' offsets=(a34 a99 b34 b99) index group number category
  for index in 0 1 2 3; do
    IFS=/ read -r group number category <<<"$1"
    shift
    local at=${offsets[$index]} layer=${offsets[$index]:0:1} offset=${offsets[$index]:1}
    recipe+="$at=$group,$layer$((offset + 1))=$number,$layer$((offset + 2))=$category,"
  done
  recipe=${recipe%,}
  printf '%s%s' "$recipe" "${1:+,$1}"
}
WARNING='WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to try.'

# --- The listing ------------------------------------------------------------------------

new_case "-l -lib: every reference's instrument, from both layouts, and the count of the others"
library px 'u07/14=2. Harp,10. Cello' --raw u07/GroupInfo.txt --drive 'f00/02=Finger Bass|Round'
fixture in.syx "$(preset 8/1/13 8/5/13 0/0/1 8/120/20 namea=Strings,nameb=Bass)" \
  "edit:$(preset 8/0/13 8/0/13 0/0/1 70/0/1 namea=Harp,nameb=Odd)"
run -l -lib px in.syx
expect_status 0
{ echo 'Sample groups referenced in: in.syx'
  echo 'Instruments named by library: px'
  printf '    U1 P1: LayerA: %s (U8, U8)  LayerB: %s (Factory, U8)\n' "$(name Strings)" "$(name Bass)"
  echo '        LayerA 1: U8 Strings 1: 10. Cello'
  echo '        LayerA 2: U8 Strings 5 (not in the library)'
  echo '        LayerB 1: Factory Bass 0: Finger Bass|Round'
  echo '        LayerB 2: U8 category 20 120 (not in the library)'
  printf '    Edit buffer: LayerA: %s (U8, U8)  LayerB: %s (Factory, code 70)\n' "$(name Harp)" "$(name Odd)"
  echo '        LayerA 1: U8 Strings 0: 2. Harp'
  echo '        LayerA 2: U8 Strings 0: 2. Harp'
  echo '        LayerB 1: Factory Bass 0: Finger Bass|Round'
  echo '        LayerB 2: code 70 Bass 0 (not in the library)'
  echo 'Listed 2 presets out of 2 found in .syx file.'
  echo 'Sample groups referenced: Factory in 2 presets, U8 in 2 presets, code 70 in 1 presets.'
  echo 'References to instruments not in the library: 3 of 8.'; } | expect_out
PASSED_OVER='NOTE: Library px: u07/GroupInfo.txt is not part of a library: passed over.'
{ echo "$WARNING"; echo "$PASSED_OVER"; } | expect_err
{ echo "$WARNING"; cat "$TOP/want.out"; echo "$PASSED_OVER"; } | expect_merged
verify
expect_no_file out.syx

new_case "-l -s -f with -lib: the totals count the presets listed"
library px 'u07/14=Cello'
fixture in.syx "$(preset 8/0/13 8/1/13 0/0/1 0/0/1)" "$(preset 3/0/13 0/0/1 0/0/1 0/0/1)"
run -l -s -f U8 -lib px in.syx
expect_status 0
{ echo 'Presets referring to sample group U8 in: in.syx'
  echo 'Instruments named by library: px'
  echo 'Listed 1 presets out of 2 found in .syx file.'
  echo 'Sample groups referenced: Factory in 2 presets, U3 in 1 presets, U8 in 1 presets.'
  echo 'References to instruments not in the library: 3 of 4.'; } | expect_out
verify

if [ -z "$ON_WINDOWS" ]; then
  new_case "-l -lib: folders and archives reached through links count, dangling links do not"
  library store 'u07/14=Cello,Viola' 'u08/02=Sub'
  mkdir -p px/u07 && ln -s ../../store/u07/'14 Strings' 'px/u07/14 Strings'
  ln -s ../store/u08 px/u08
  ln -s nowhere.zip 'store/u08/02 Bass/Gone.zip'
  fixture in.syx "$(preset 8/1/13 41/0/1 41/1/1 0/0/1)"
  run -l -s -lib px in.syx
  expect_status 0
  { echo 'Sample groups referenced in: in.syx'
    echo 'Instruments named by library: px'
    echo 'Listed 1 presets out of 1 found in .syx file.'
    echo 'Sample groups referenced: Factory in 1 presets, U8 in 1 presets, U9 in 1 presets.'
    echo 'References to instruments not in the library: 2 of 4.'; } | expect_out
  verify
fi

# A FAT or exFAT stick keeps the case of a name but does not tell NAME.ZIP from name.zip:
# the endings, the group folders and the names of the categories in any case.
new_case "-l -lib: a library as a stick holds it, names of any case"
library px 'u07/14=Alto' --raw 'U07/14 Strings/Bass Viol.ZIP' --raw 'u07/14 STRINGS/Cello.Zip' \
  --raw 'u07/14 Strings/VIOLA/VIOLA.GRP' --raw 'U09/02 bass/Sub.zip' \
  --raw 'F00/17 WINDS/Flute.zip' --raw 'P00/01 Ambience/Air.zip'
fixture in.syx "$(preset 8/0/13 8/1/13 8/2/13 8/3/13 namea=Quartet,nameb=Section)" \
  "$(preset 42/0/1 0/0/16 9/0/0 8/4/13 namea=Others,nameb=Beyond)"
run -l -lib px in.syx
expect_status 0
{ echo 'Sample groups referenced in: in.syx'
  echo 'Instruments named by library: px'
  printf '    U1 P1: LayerA: %s (U8, U8)  LayerB: %s (U8, U8)\n' "$(name Quartet)" "$(name Section)"
  echo '        LayerA 1: U8 Strings 0: Alto'
  echo '        LayerA 2: U8 Strings 1: Bass Viol'
  echo '        LayerB 1: U8 Strings 2: Cello'
  echo '        LayerB 2: U8 Strings 3: VIOLA'
  printf '    U1 P2: LayerA: %s (U10, Factory)  LayerB: %s (A1, U8)\n' "$(name Others)" "$(name Beyond)"
  echo '        LayerA 1: U10 Bass 0: Sub'
  echo '        LayerA 2: Factory Winds 0: Flute'
  echo '        LayerB 1: A1 Ambience 0: Air'
  echo '        LayerB 2: U8 Strings 4 (not in the library)'
  echo 'Listed 2 presets out of 2 found in .syx file.'
  echo 'Sample groups referenced: Factory in 1 presets, U8 in 2 presets, U10 in 1 presets, A1 in 1 presets.'
  echo 'References to instruments not in the library: 1 of 8.'; } | expect_out
verify

# What a library's folder holds beside the library is named, once a folder, after the
# listing; hidden files are not. A category folder is its two-digit number, a space and its
# name, nothing more.
new_case "-l -lib: folders and files that are no part of a library, each named"
# Windows has no names that end in a space (Wine shows such a folder by another name).
trailing_space=('--raw' 'u07/02 Bass /C.zip')
[ -z "$ON_WINDOWS" ] || trailing_space=()
library px 'u07/14=Cello' --raw 'u07/02 Bass/Sub.zip' --raw 'u07/2 Bass/A.zip' \
  --raw 'u07/002 Bass/B.zip' "${trailing_space[@]}" --raw 'u07/03 Bells/D.zip' \
  --raw 'u07/03 Bells/E.zip' --raw 'u07/14 Strings/notes.txt' \
  --raw 'u07/14 Strings/Viola/readme.txt' --raw 'Backups/old.zip' --raw '.Trashes/x.zip' \
  --raw 'u07/14 Strings/.DS_Store' --raw 'u07/14 Strings/._Cello.zip'
mkdir 'px/u07/14 Strings/Empty'
fixture in.syx "$(preset 8/0/13 8/0/1 8/1/1 8/0/0)"
run -l -s -lib px in.syx
expect_status 0
{ echo 'Sample groups referenced in: in.syx'
  echo 'Instruments named by library: px'
  echo 'Listed 1 presets out of 1 found in .syx file.'
  echo 'Sample groups referenced: U8 in 1 presets.'
  echo 'References to instruments not in the library: 2 of 4.'; } | expect_out
passed_over() { printf 'NOTE: Library px: %s is not part of a library: passed over.\n' "$@"; }
{ passed_over Backups 'u07/002 Bass'
  [ -n "$ON_WINDOWS" ] || passed_over 'u07/02 Bass '
  passed_over 'u07/03 Bells' 'u07/14 Strings/Empty' 'u07/14 Strings/Viola' \
    'u07/14 Strings/notes.txt' 'u07/2 Bass'; } >"$TOP/notes"
expect_err <"$TOP/notes"
cat "$TOP/want.out" "$TOP/notes" | expect_merged
verify

# --- Renumbering by name ----------------------------------------------------------------

# The library of the worked example: U9's strings merged into U8's.
new_case "U9 merged into U8: the numbers shift, group, number and category change together"
library old 'u07/14=Cello,Viola' 'u08/14=Arco,Bass Viol' 'f00/02=Sub'
library new 'u07/14=Arco,Bass Viol,Cello,Viola' 'f00/02=Sub'
fixture in.syx \
  "$(preset 8/0/13 41/1/13 0/0/1 0/0/1 namea=Quartet)" \
  "$(preset 0/0/1 0/0/1 41/0/13 8/1/13 nameb=Section)" \
  "other:5c:325" \
  "$(preset 3/7/1 0/0/1 0/0/1 0/0/1 namea=Elsewhere)"
fixture "$TOP/want.syx" \
  "$(preset 8/2/13 8/1/13 0/0/1 0/0/1 namea=Quartet)" \
  "$(preset 0/0/1 0/0/1 8/0/13 8/3/13 nameb=Section)" \
  "other:5c:325" \
  "$(preset 3/7/1 0/0/1 0/0/1 0/0/1 namea=Elsewhere)"
run -lib-was old -lib new -o out.syx in.syx
expect_status 0
{ opening old new in.syx
  echo '    MOVED: U8 Strings 0 to U8 Strings 2: Cello'
  echo '    MOVED: U8 Strings 1 to U8 Strings 3: Viola'
  echo '    MOVED: U9 Strings 0 to U8 Strings 0: Arco'
  echo '    MOVED: U9 Strings 1 to U8 Strings 1: Bass Viol'
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name Quartet)"
  printf '    CHANGED: U1 P2: LayerB: %s\n' "$(name Section)"
  echo 'Updated 2 presets out of 3 found in .syx file.'
  echo 'Kept 1 other SysEx message of the instrument unchanged.'
  echo 'New SysEx filename: out.syx'; } | expect_out
NOTE='NOTE: Library old holds no instrument at U3 Bass 7: 1 reference to it left as it is.'
{ echo "$WARNING"; echo "$NOTE"; } | expect_err
{ echo "$WARNING"; cat "$TOP/want.out"; echo "$NOTE"; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"
expect_file in.syx "$TOP/setup/in.syx"

new_case "installed in front, removed, and moved to another group: each reference follows or stays"
library old 'u07/14=Cello,Tuba,Viola' 'u09/02=Sub'
library new 'u07/14=Alto,Cello,Viola' 'u10/02=Sub'
fixture in.syx \
  "$(preset 8/0/13 8/1/13 8/2/13 42/0/1 namea=Moves,nameb=Both)" \
  "$(preset 8/1/13 8/2/13 8/1/13 8/2/13 namea=Tuba,nameb=Viola)"
fixture "$TOP/want.syx" \
  "$(preset 8/1/13 8/1/13 8/2/13 43/0/1 namea=Moves,nameb=Both)" \
  "$(preset 8/1/13 8/2/13 8/1/13 8/2/13 namea=Tuba,nameb=Viola)"
run -lib-was old -lib new -o out.syx in.syx
expect_status 0
{ opening old new in.syx
  echo '    MOVED: U8 Strings 0 to U8 Strings 1: Cello'
  echo '    MOVED: U10 Bass 0 to U11 Bass 0: Sub'
  printf '    CHANGED: U1 P1: LayerA: %s  LayerB: %s\n' "$(name Moves)" "$(name Both)"
  echo 'Updated 1 presets out of 2 found in .syx file.'
  echo 'New SysEx filename: out.syx'; } | expect_out
note_after_out 'NOTE: Tuba (U8 Strings 1 in old) is not in library new: 3 references to it left as they are, which now play Cello.'
verify
expect_file out.syx "$TOP/want.syx"

new_case "a name in two groups: the one in the same group wins, else the references stay"
library old 'u07/02=Pad' 'u08/02=Pad' 'f00/02=Sub'
library new 'u07/02=Bow,Pad' 'u09/02=Pad' 'f00/02=Sub'
fixture in.syx "$(preset 8/0/1 41/0/1 0/0/1 0/0/1 namea=Pads)"
fixture "$TOP/want.syx" "$(preset 8/1/1 41/0/1 0/0/1 0/0/1 namea=Pads)"
run -s -lib-was old -lib new -o out.syx in.syx
expect_status 0
{ opening old new in.syx
  echo 'Updated 1 presets out of 1 found in .syx file.'
  echo 'New SysEx filename: out.syx'; } | expect_out
note_after_out 'NOTE: Pad (U9 Bass 0 in old) is in library new at U8 Bass 1 and U10 Bass 0: 1 reference to it left as it is.'
verify
expect_file out.syx "$TOP/want.syx"

new_case "nothing moves: status 2, the output as the input, and notes"
library old 'u07/14=Cello'
cp -a old new
fixture in.syx "$(preset 8/0/13 8/0/13 8/0/13 8/0/13)"
run -q -lib-was old -lib new -o out.syx in.syx
expect_status 2
no_changes in.syx old new out.syx | expect_err
verify
expect_file out.syx "$TOP/setup/in.syx"

# --- Libraries and options refused --------------------------------------------------------

# refused TITLE MESSAGE ARGS...: a case of its own in which the run ends with status 1 and
# the ERROR line MESSAGE alone, writing no file. Its folder holds old/ and new/, libraries
# of one instrument, and new/ a bad group folder when BAD_NEW is set.
refused() {
  local title=$1 message=$2
  shift 2
  new_case "$title: $*"
  library old 'u07/14=Cello'
  library new 'u07/14=Cello' ${BAD_NEW:+--raw 'u32/14 Strings/Viola.zip'}
  fixture in.syx "$(preset 8/0/13 8/0/13 8/0/13 8/0/13)"
  run "$@"
  expect_status 1
  echo "$message" | expect_err
  verify
  expect_no_file out.syx
}

BAD_GROUP='ERROR: Not a sample group folder: new/u32 (the groups are f00, u00-u31 and p00-p31).'
BAD_NEW=1 refused "a bad library folder" "$BAD_GROUP" -lib-was old -lib new -o out.syx in.syx
BAD_NEW=1 refused "a bad library folder" "$BAD_GROUP" -l -lib new in.syx
refused "a missing library folder" \
  'ERROR: Could not read library folder: open nowhere: No such file or directory' \
  -lib-was nowhere -lib new -o out.syx in.syx

ALONE='ERROR: -lib-was takes no -f, -t, -swap, -map or -l.'
PARTNER='ERROR: -lib goes with -l (to name instruments) or -lib-was (to renumber by name).'
refused "refused" "$ALONE" -lib-was old -lib new -f U8 -o out.syx in.syx
refused "refused" "$ALONE" -lib-was old -lib new -t U8 -o out.syx in.syx
refused "refused" "$ALONE" -lib-was old -lib new -swap -o out.syx in.syx
refused "refused" "$ALONE" -lib-was old -lib new -map U8=U9 -o out.syx in.syx
refused "refused" "$ALONE" -lib-was old -lib new -l in.syx
refused "refused" 'ERROR: -lib-was needs -lib, the library installed now.' \
  -lib-was old -o out.syx in.syx
refused "refused" "$PARTNER" -lib old -o out.syx in.syx
refused "refused" "$PARTNER" -lib old -f U8 -t U9 -o out.syx in.syx
refused "refused" 'ERROR: One (and only one) SysEx filename needs to be specified.' \
  -lib-was old -lib new -o out.syx

refused "refused" 'ERROR: -lib needs a folder.' -l -lib '' in.syx
refused "refused" 'ERROR: -lib-was needs a folder.' -lib-was '' -lib new -o out.syx in.syx
refused "refused" 'ERROR: -lib-was needs a folder.' -lib-was '' -lib '' -o out.syx in.syx
refused "refused" 'ERROR: -lib needs a folder.' -lib-was old -lib '' -o out.syx in.syx

new_case "two instruments that are one name for a stick"
library px --raw 'u07/02 Bass/Sub.zip' --raw 'u07/02 Bass/SUB.zip'
fixture in.syx "$(preset 8/0/1 8/0/1 8/0/1 8/0/1)"
run -l -lib px in.syx
expect_status 1
echo 'ERROR: Two instruments named Sub in px/u07/02 Bass: px/u07/02 Bass/SUB.zip and px/u07/02 Bass/Sub.zip.' |
  expect_err
verify

new_case "group folders that hold no instrument"
mkdir -p 'px/u07/14 Strings' 'px/u07/02 Bass'
fixture in.syx "$(preset 8/0/1 8/0/1 8/0/1 8/0/1)"
run -l -lib px in.syx
expect_status 1
echo 'ERROR: No instruments in library: px.' | expect_err
verify

new_case "-lib-was without -o: the usage text, then the error"
library old 'u07/14=Cello'
fixture in.syx "$(preset 8/0/13 8/0/13 8/0/13 8/0/13)"
run -lib-was old -lib old in.syx
expect_status 1
NO_OUTPUT='ERROR: -o output_filename.syx is required.'
{ usage_line "$PROGRAM_NAME"; listing; echo "$NO_OUTPUT"; } | expect_err
{ banner "$PROGRAM_NAME"; echo; } | expect_out
{ banner "$PROGRAM_NAME"; echo; usage_line "$PROGRAM_NAME"; listing; echo "$NO_OUTPUT"; } | expect_merged
verify

finish
