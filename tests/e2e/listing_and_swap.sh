#!/usr/bin/env bash
# The owner's tasks beyond one renumbering: listing which presets use which groups (-l),
# exchanging two groups (-swap), several groups moved in one pass (-map), and the note
# when a run merges two groups.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

name() { printf '%-20s' "$1"; }  # a layer name as the report shows it: 20 wide
WARNING='WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to try.'

# A program, an edit buffer, another message, a program with an out-of-range code, and one
# referring to nothing of interest.
PRESETS=(
  'bank=0,prgm=0,a34=8,a99=8,b34=3,b99=3,namea=Glass Choir,nameb=Air'
  'edit:a34=44,a99=1,b34=8,b99=0,namea=Being Edited,nameb=Second'
  'other:5c:325'
  'bank=9,prgm=127,a34=70,a99=9,b34=64,b99=40,namea=Odd,nameb=Edges'
  'bank=2,prgm=3,a34=1,a99=1,b34=1,b99=1,namea=Piano,nameb=Body'
)
line_glass() {
  printf '    U1 P1: LayerA: %s (U8, U8)  LayerB: %s (U3, U3)\n' "$(name 'Glass Choir')" "$(name Air)"
}
line_edit() {
  printf '    Edit buffer: LayerA: %s (U12, U1)  LayerB: %s (U8, Factory)\n' \
    "$(name 'Being Edited')" "$(name Second)"
}
line_odd() {
  printf '    A2 P128: LayerA: %s (code 70, A1)  LayerB: %s (U32, A32)\n' "$(name Odd)" "$(name Edges)"
}
line_piano() {
  printf '    U3 P4: LayerA: %s (U1, U1)  LayerB: %s (U1, U1)\n' "$(name Piano)" "$(name Body)"
}
GROUPS_LINE='Sample groups referenced: Factory in 1 presets, U1 in 2 presets, U3 in 1 presets, U8 in 2 presets, U12 in 1 presets, U32 in 1 presets, A1 in 1 presets, A32 in 1 presets, code 70 in 1 presets.'

new_case "the listing: every preset, its references, and each group's users"
fixture in.syx "${PRESETS[@]}"
run -l in.syx
expect_status 0
{ echo 'Sample groups referenced in: in.syx'; line_glass; line_edit; line_odd; line_piano;
  echo 'Listed 4 presets out of 4 found in .syx file.'; echo "$GROUPS_LINE"; } | expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; echo 'Sample groups referenced in: in.syx'; line_glass; line_edit; line_odd;
  line_piano; echo 'Listed 4 presets out of 4 found in .syx file.'; echo "$GROUPS_LINE"; } |
  expect_merged
verify
diff -r "$TOP/setup" "$TOP/run" >/dev/null || fail "the listing changed the folder"

# The factory bank's names use all 20 bytes of the field, the 20th no space; the report
# shows them whole, as the run does.
new_case "names of 20 characters are shown whole"
fixture in.syx 'a34=8,namea=Electric Drum Colors,nameb=8-Voice Piano Stereo'
run -l in.syx
expect_status 0
{ echo 'Sample groups referenced in: in.syx'
  echo '    U1 P1: LayerA: Electric Drum Colors (U8, Factory)  LayerB: 8-Voice Piano Stereo (Factory, Factory)'
  echo 'Listed 1 presets out of 1 found in .syx file.'
  echo 'Sample groups referenced: Factory in 1 presets, U8 in 1 presets.'; } | expect_out
verify
new_case "names of 20 characters are shown whole in the run's report"
fixture in.syx 'a34=8,namea=Electric Drum Colors,nameb=8-Voice Piano Stereo'
run -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'
  echo '    CHANGED: U1 P1: LayerA: Electric Drum Colors '
  echo 'Updated 1 presets out of 1 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
verify

new_case "the listing filtered by -f: the presets referring to it, groups of the whole file"
fixture in.syx "${PRESETS[@]}"
run -l -f U8 in.syx
expect_status 0
{ echo 'Presets referring to sample group U8 in: in.syx'; line_glass; line_edit;
  echo 'Listed 2 presets out of 4 found in .syx file.'; echo "$GROUPS_LINE"; } | expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; echo 'Presets referring to sample group U8 in: in.syx'; line_glass;
  line_edit; echo 'Listed 2 presets out of 4 found in .syx file.'; echo "$GROUPS_LINE"; } |
  expect_merged
verify
diff -r "$TOP/setup" "$TOP/run" >/dev/null || fail "the listing changed the folder"

new_case "the listing filtered by the factory group, in summary mode"
fixture in.syx "${PRESETS[@]}"
run -l -s -f F in.syx
expect_status 0
{ echo 'Presets referring to sample group Factory in: in.syx';
  echo 'Listed 1 presets out of 4 found in .syx file.'; echo "$GROUPS_LINE"; } | expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; echo 'Presets referring to sample group Factory in: in.syx';
  echo 'Listed 1 presets out of 4 found in .syx file.'; echo "$GROUPS_LINE"; } | expect_merged
verify

new_case "the listing in quiet mode prints nothing, and its status tells"
fixture in.syx 'a34=8'
run -l -q -f U8 in.syx
expect_status 0
verify

new_case "a filter that nothing refers to: the note, also in quiet mode, status 2"
fixture in.syx 'a34=8' 'other:10:20'
run -l -q -f A5 in.syx
expect_status 2
{ echo "$WARNING"; echo 'NOTE: Sample group A5 not referenced in in.syx.'; } | expect_err
verify

new_case "a file without presets: no groups line, the note, status 2"
fixture in.syx 'other:5c:325'
run -l in.syx
expect_status 2
{ echo 'Sample groups referenced in: in.syx'; echo 'Listed 0 presets out of 0 found in .syx file.'; } |
  expect_out
{ echo "$WARNING"; echo 'NOTE: No presets found in in.syx.'; } | expect_err
{ echo "$WARNING"; echo 'Sample groups referenced in: in.syx';
  echo 'Listed 0 presets out of 0 found in .syx file.'; echo 'NOTE: No presets found in in.syx.'; } |
  expect_merged
verify

new_case "a bad message ends the listing with its error; the lines printed stay"
fixture in.syx 'a34=8,namea=First,nameb=B' 'a34=8'
truncate -s 6000 in.syx
run -l in.syx
expect_status 1
{ echo 'Sample groups referenced in: in.syx';
  printf '    U1 P1: LayerA: %s (U8, Factory)  LayerB: %s (Factory, Factory)\n' "$(name First)" "$(name B)"; } |
  expect_out
{ echo "$WARNING"; echo 'ERROR: Program Data block cut short after 1310 of 4690 bytes.'; } | expect_err
{ echo "$WARNING"; echo 'Sample groups referenced in: in.syx';
  printf '    U1 P1: LayerA: %s (U8, Factory)  LayerB: %s (Factory, Factory)\n' "$(name First)" "$(name B)";
  echo 'ERROR: Program Data block cut short after 1310 of 4690 bytes.'; } | expect_merged
verify

new_case "the listing of a missing input: the open error"
run -l missing.syx
expect_status 1
echo 'Error while opening file: open missing.syx: No such file or directory' | expect_err
verify

# --- Exchanging two groups -----------------------------------------------------------------

swap_opening() { printf 'Swapping sample groups %s and %s referenced in: %s\n' "$1" "$2" "$3"; }

new_case "a swap exchanges both groups in one pass, both directions inside one layer"
fixture in.syx 'a34=8,a99=44,namea=Both Ways' 'b34=44,b99=3,nameb=Back' 'a34=3,b99=8,nameb=Forth' \
  'a34=2,a99=5' 'edit:a34=44,a99=44,namea=Edited'
fixture "$TOP/want.syx" 'a34=44,a99=8,namea=Both Ways' 'b34=8,b99=3,nameb=Back' \
  'a34=3,b99=44,nameb=Forth' 'a34=2,a99=5' 'edit:a34=8,a99=8,namea=Edited'
run -swap -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ swap_opening U8 U12 in.syx
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name 'Both Ways')"
  printf '    CHANGED: U1 P2: LayerB: %s\n' "$(name Back)"
  printf '    CHANGED: U1 P3: LayerB: %s\n' "$(name Forth)"
  printf '    CHANGED: Edit buffer: LayerA: %s \n' "$(name Edited)"
  echo 'Updated 4 presets out of 5 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; swap_opening U8 U12 in.syx
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name 'Both Ways')"
  printf '    CHANGED: U1 P2: LayerB: %s\n' "$(name Back)"
  printf '    CHANGED: U1 P3: LayerB: %s\n' "$(name Forth)"
  printf '    CHANGED: Edit buffer: LayerA: %s \n' "$(name Edited)"
  echo 'Updated 4 presets out of 5 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "a swap that finds neither group: both named in the note, status 2"
fixture in.syx 'a34=2'
run -q -swap -f A3 -t U12 -o out.syx in.syx
expect_status 2
{ echo 'NOTE: Sample groups A3 and U12 not referenced in in.syx.';
  echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'; } | expect_err
verify
expect_file out.syx "$TOP/setup/in.syx"

# --- The merge note ---------------------------------------------------------------------

MERGE='NOTE: 2 presets already referred to U12 before this run; they now share it with the renumbered ones (-swap exchanges two groups instead).'
new_case "renumbering into a group in use: the merge note last, status 0"
fixture in.syx 'a34=8,namea=Moved' 'b99=44,b34=44' 'a34=8,a99=44,namea=Had Both' 'a34=3'
fixture "$TOP/want.syx" 'a34=44,namea=Moved' 'b99=44,b34=44' 'a34=44,a99=44,namea=Had Both' 'a34=3'
run -f U8 -t U12 -o out.syx in.syx
expect_status 0
{ printf 'Renumbering sample groups from U8 to U12 referenced in: in.syx\n'
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name Moved)"
  printf '    CHANGED: U1 P3: LayerA: %s \n' "$(name 'Had Both')"
  echo 'Updated 2 presets out of 4 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
echo "$MERGE" | expect_err
{ printf 'Renumbering sample groups from U8 to U12 referenced in: in.syx\n'
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name Moved)"
  printf '    CHANGED: U1 P3: LayerA: %s \n' "$(name 'Had Both')"
  echo 'Updated 2 presets out of 4 found in .syx file.'; echo 'New SysEx filename: out.syx';
  echo "$MERGE"; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "the merge note shows in quiet mode too"
fixture in.syx 'a34=8' 'b99=44' 'b34=44'
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 0
echo "$MERGE" | expect_err
verify

for case_args in "-f U8 -t U12:nothing used U12" "-swap -f U8 -t U12:a swap merges nothing" \
  "-f U5 -t U12:nothing changed"; do
  args=${case_args%%:*}
  new_case "no merge note: ${case_args#*:}"
  if [ "$args" = "-f U8 -t U12" ]; then fixture in.syx 'a34=8' 'a34=3'; else fixture in.syx 'a34=8' 'b34=44'; fi
  # shellcheck disable=SC2086
  run -q $args -o out.syx in.syx
  if [ "$args" = "-f U5 -t U12" ]; then
    expect_status 2
    { echo 'NOTE: Sample group U5 not referenced in in.syx.';
      echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'; } | expect_err
  else
    expect_status 0
  fi
  verify
done

# --- Several groups in one pass ----------------------------------------------------------

KEPT2='Kept 2 other SysEx messages of the instrument unchanged.'
new_case "a map: a rotation, a swap inside it and a move, every message kind, in one pass"
# U1->U2->U3->U1 rotate, U12<->U8 swap through two pairs, A1 to U32; the settings and the
# playlist stay where they are.
MAP=U1=U2,U2=U3,U3=U1,U12=U8
fixture in.syx 'other:0f:40' 'a34=1,a99=2,b34=3,b99=4,namea=Rotate,nameb=Four' \
  'edit:a34=44,b99=8,namea=Edited,nameb=Swapped' 'a34=5,a99=6,b34=9,b99=0,namea=Still' \
  'b34=9,b99=1,nameb=Only B' 'other:5c:325'
fixture "$TOP/want.syx" 'other:0f:40' 'a34=2,a99=3,b34=1,b99=4,namea=Rotate,nameb=Four' \
  'edit:a34=8,b99=44,namea=Edited,nameb=Swapped' 'a34=5,a99=6,b34=64,b99=0,namea=Still' \
  'b34=64,b99=2,nameb=Only B' 'other:5c:325'
map_out() {
  printf 'Renumbering sample groups U1 to U2, U2 to U3, U3 to U1, U12 to U8, U8 to U12, A1 to U32 referenced in: in.syx\n'
  printf '    CHANGED: U1 P2: LayerA: %s  LayerB: %s\n' "$(name Rotate)" "$(name Four)"
  printf '    CHANGED: Edit buffer: LayerA: %s  LayerB: %s\n' "$(name Edited)" "$(name Swapped)"
  printf '    CHANGED: U1 P4: LayerB: %s\n' "$(name 'Layer B 4')"
  printf '    CHANGED: U1 P5: LayerB: %s\n' "$(name 'Only B')"
}
run -map "$MAP" --map=U8=U12,a1=32 -o out.syx in.syx
expect_status 0
{ map_out; echo 'Updated 4 presets out of 4 found in .syx file.'; echo "$KEPT2";
  echo 'New SysEx filename: out.syx'; } | expect_out
echo "$WARNING" | expect_err
{ echo "$WARNING"; map_out; echo 'Updated 4 presets out of 4 found in .syx file.'; echo "$KEPT2";
  echo 'New SysEx filename: out.syx'; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

MERGE_U3='NOTE: 2 presets already referred to U3 before this run; they now share it with the renumbered ones.'
MERGE_U4='NOTE: 1 presets already referred to U4 before this run; they now share it with the renumbered ones.'
new_case "a map's merge notes: each used group that received references, once, in pair order"
# U5 and U7 go into U3 (used before), U6 into U4 (used before), U9 into U10 (used before, but
# no preset refers to U9), U1 into U2, which is moved away itself (to A12), so sharing it is
# no merge; each reference is looked up once, so U1 stops at U2.
fixture in.syx 'a34=5,namea=Five' 'a34=3,b34=7,namea=Three' 'b99=3' 'a99=6,b99=4' 'a34=42' \
  'a34=1,b34=2'
fixture "$TOP/want.syx" 'a34=3,namea=Five' 'a34=3,b34=3,namea=Three' 'b99=3' 'a99=4,b99=4' \
  'a34=42' 'a34=2,b34=20'
merge_out() {
  printf 'Renumbering sample groups U6 to U4, U5 to U3, U9 to U10, U7 to U3, U1 to U2, U2 to A12 referenced in: in.syx\n'
}
run -s -map U6=U4,U5=U3,U9=U10,U7=U3,U1=U2,U2=A12 -o out.syx in.syx
expect_status 0
{ merge_out; echo 'Updated 4 presets out of 6 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
{ echo "$MERGE_U4"; echo "$MERGE_U3"; } | expect_err
{ merge_out; echo 'Updated 4 presets out of 6 found in .syx file.'; echo 'New SysEx filename: out.syx';
  echo "$MERGE_U4"; echo "$MERGE_U3"; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

new_case "a map into a group that a changed preset uses but that received nothing: no merge note"
# U5 becomes U4 in the preset that also refers to U7; no reference became U7, so the
# preset's own U7 is no merge.
fixture in.syx 'a34=5,a99=7'
fixture "$TOP/want.syx" 'a34=4,a99=7'
run -s -map U5=U4,U6=U7 -o out.syx in.syx
expect_status 0
{ echo 'Renumbering sample groups U5 to U4, U6 to U7 referenced in: in.syx'
  echo 'Updated 1 presets out of 1 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
verify
expect_file out.syx "$TOP/want.syx"

new_case "a map into a group nobody used: no merge note; quiet prints nothing"
fixture in.syx 'a34=5' 'b99=5' 'a34=6'
run -q -map U5=U20,U6=U21 -o out.syx in.syx
expect_status 0
verify

new_case "a map of one pair that finds nothing: the note names the group, status 2"
fixture in.syx 'a34=2'
run -q -map U5=U3 -o out.syx in.syx
expect_status 2
{ echo 'NOTE: Sample group U5 not referenced in in.syx.';
  echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'; } | expect_err
verify
expect_file out.syx "$TOP/setup/in.syx"

new_case "a map of three pairs that finds nothing: all three named, status 2"
fixture in.syx 'a34=2,a99=2,b34=2,b99=2' 'other:5c:325'
run -map U5=U3,A2=U4 -map f=U7 -o out.syx in.syx
expect_status 2
{ echo 'Renumbering sample groups U5 to U3, A2 to U4, Factory to U7 referenced in: in.syx'
  echo 'Kept 1 other SysEx message of the instrument unchanged.'; echo 'New SysEx filename: out.syx'; } |
  expect_out
nothing_notes() {
  echo 'NOTE: Sample groups U5, A2 and Factory not referenced in in.syx.'
  echo 'NOTE: No changes made, so out.syx should hopefully have the same content.'
}
{ echo "$WARNING"; nothing_notes; } | expect_err
{ echo "$WARNING"; echo 'Renumbering sample groups U5 to U3, A2 to U4, Factory to U7 referenced in: in.syx'
  echo 'Kept 1 other SysEx message of the instrument unchanged.'; echo 'New SysEx filename: out.syx';
  nothing_notes; } | expect_merged
verify
expect_file out.syx "$TOP/setup/in.syx"

finish
