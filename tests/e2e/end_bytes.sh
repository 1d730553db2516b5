#!/usr/bin/env bash
# A program's two end bytes as owners' files hold them: any value, or missing. The run and
# the listing take them without looking at them, but an F0 where one should stand is the
# next message's start: the program before it reads as whole, as at the end of the file,
# and the next one is read from that F0. (`end_bytes_jack.sh` sends the same files.)
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

WARNING='WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to try.'
name() { printf '%-20s' "$1"; }  # a layer name as the report shows it: 20 wide

fixture "$TOP/programs.syx" 'bank=0,prgm=0,a34=8,namea=First' 'bank=0,prgm=1,b99=8,nameb=Second' \
  'bank=0,prgm=2,a99=8,namea=Third'
fixture "$TOP/renumbered.syx" 'bank=0,prgm=0,a34=44,namea=First' \
  'bank=0,prgm=1,b99=44,nameb=Second' 'bank=0,prgm=2,a99=44,namea=Third'
head -c 4690 "$TOP/programs.syx" >"$TOP/first.syx"
tail -c +4691 "$TOP/programs.syx" >"$TOP/rest.syx"
head -c 4690 "$TOP/rest.syx" >"$TOP/second.syx"

# ended FILE END: FILE's program with END (printf's escapes; "" for none) in place of its
# two end bytes.
ended() { head -c 4688 "$1"; printf '%b' "$2"; }

changed_lines() {
  printf '    CHANGED: U1 P1: LayerA: %s \n' "$(name First)"
  printf '    CHANGED: U1 P2: LayerB: %s\n' "$(name Second)"
  printf '    CHANGED: U1 P3: LayerA: %s \n' "$(name Third)"
}
listed_lines() {
  printf '    U1 P1: LayerA: %s (U8, Factory)  LayerB: %s (Factory, Factory)\n' \
    "$(name First)" "$(name 'Layer B 1')"
  printf '    U1 P2: LayerA: %s (Factory, Factory)  LayerB: %s (Factory, U8)\n' \
    "$(name 'Program 2')" "$(name Second)"
  printf '    U1 P3: LayerA: %s (Factory, U8)  LayerB: %s (Factory, Factory)\n' \
    "$(name Third)" "$(name 'Layer B 3')"
}

# through_run_and_listing NAME: in.syx, made by the case, holds the three programs with odd
# end bytes: the run renumbers all three and writes them clean, and -l lists all three.
through_run_and_listing() {
  local warning=
  [ $(($(stat -c %s in.syx) % 4690)) -eq 0 ] || warning=$WARNING$'\n'
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 0
  { echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'; changed_lines
    echo 'Updated 3 presets out of 3 found in .syx file.'; echo 'New SysEx filename: out.syx'; } |
    expect_out
  printf '%s' "$warning" | expect_err
  { printf '%s' "$warning"; cat "$TOP/want.out"; } | expect_merged
  verify
  expect_file out.syx "$TOP/renumbered.syx"

  run -l in.syx
  expect_status 0
  { echo 'Sample groups referenced in: in.syx'; listed_lines
    echo 'Listed 3 presets out of 3 found in .syx file.'
    echo 'Sample groups referenced: Factory in 3 presets, U8 in 3 presets.'; } | expect_out
  printf '%s' "$warning" | expect_err
  { printf '%s' "$warning"; cat "$TOP/want.out"; } | expect_merged
  verify
}

# The first program's end bytes, then the two others whole.
for end in '\x00\x80' '\xf7\xf7' '\x00' '\xf7' ''; do
  new_case "the first program ending '$end', then two others"
  { ended "$TOP/first.syx" "$end"; cat "$TOP/rest.syx"; } >in.syx
  through_run_and_listing
done

# The last program's: at the end of the file.
for end in '\x00\x80' '\xf7\xf7' '\x00' '\xf7' ''; do
  new_case "the last program ending '$end', at the end of the file"
  { head -c $((2 * 4690)) "$TOP/programs.syx"; ended <(tail -c 4690 "$TOP/programs.syx") "$end"; } \
    >in.syx
  through_run_and_listing
done

new_case "every program lacking its end bytes"
{ ended "$TOP/first.syx" ''; ended "$TOP/second.syx" ''; ended <(tail -c 4690 "$TOP/rest.syx") ''; } \
  >in.syx
through_run_and_listing

finish
