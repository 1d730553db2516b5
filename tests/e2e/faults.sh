#!/usr/bin/env bash
# Faults and hostile input: the input is only read, an existing file is never touched,
# every block written before a failure stays in the output, each failure gives its message
# and status 1, and no input makes sgrenum crash, hang or read past a block.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

WARNING='WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to try.'
NOT_START='Not start of SysEx Program Data'
FOREIGN='ERROR: Not Prophet X/XL SysEx Program Data.'
cut_short() { printf 'ERROR: Program Data block cut short after %d of 4690 bytes.\n' "$1"; }
notes() {
  printf 'NOTE: Sample group U8 not referenced in in.syx.\n'
  printf 'NOTE: No changes made, so out.syx should hopefully have the same content.\n'
}

# expect_clean_blocks NAME: NAME holds whole blocks, each starting F0 01 30 02 and ending
# 00 F7, with every byte of the packed payload below 0x80.
expect_clean_blocks() {
  local size
  size=$(stat -c %s "$TOP/run/$1")
  [ $((size % 4690)) -eq 0 ] || { fail "$1 is $size bytes, not whole blocks"; return; }
  od -An -v -tu1 -w4690 "$TOP/run/$1" | awk '
    { if ($1 != 240 || $2 != 1 || $3 != 48 || $4 != 2 || $4689 != 0 || $4690 != 247) bad = 1
      for (i = 7; i <= 4688; i++) if ($i >= 128) bad = 1 }
    END { exit bad }' || fail "$1 holds a block that is not clean"
}

# --- The output file under faults --------------------------------------------------------

# The system's own words for a write past the file size limit.
if [ -n "$ON_WINDOWS" ]; then TOO_LARGE='Invalid argument'; else TOO_LARGE='File too large'; fi
# A 10 KiB file-size limit lets two blocks through and cuts the third: the write error, no
# CHANGED line for a block that did not reach the file whole, every earlier block intact.
# The limit's signal is left at its default (which would end the process without a word),
# then ignored by the shell too, as some shells and CI runners do. Windows has no such
# signal to ignore, so under Wine only the second case runs; and Wine fails the whole
# write that passes the limit without saying how much of it reached the file, so no
# CHANGED line can be printed there.
signal_setups=("" "trap '' XFSZ; ")
[ -n "$ON_WINDOWS" ] && signal_setups=("trap '' XFSZ; ")
for signal_setup in "${signal_setups[@]}"; do
  new_case "a full disk (${signal_setup:-signal at its default}): the write error, every earlier block intact"
  fixture in.syx 'a34=8,namea=One' 'a34=8,namea=Two' 'a34=8,namea=Three' 'a34=8,namea=Four'
  fixture "$TOP/want.syx" 'a34=44,namea=One' 'a34=44,namea=Two'
  RUN_SETUP="${signal_setup}ulimit -f 10"
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  written_lines() {
    echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'
    if [ -z "$ON_WINDOWS" ]; then
      printf '    CHANGED: U1 P1: LayerA: %-20s \n' One
      printf '    CHANGED: U1 P2: LayerA: %-20s \n' Two
    fi
  }
  written_lines | expect_out
  echo "write out.syx: $TOO_LARGE" | expect_err
  { written_lines; echo "write out.syx: $TOO_LARGE"; } | expect_merged
  verify
  head -c $((2 * 4690)) out.syx | cmp -s - "$TOP/want.syx" || fail "the first two blocks differ"
  [ "$(stat -c %s out.syx)" -eq 10240 ] || fail "out.syx is $(stat -c %s out.syx) bytes"
  expect_file in.syx "$TOP/setup/in.syx"
done

TAKEN='ERROR: Could not create output file: open out.syx: File exists'
for kind in "an empty file" "a file" "a directory" "a link to a file" "a dangling link"; do
  new_case "the output name is taken by $kind: nothing followed, created or changed"
  fixture in.syx 'a34=8'
  printf 'keep me' >target
  case $kind in
    "an empty file") : >out.syx ;;
    "a file") printf 'precious' >out.syx ;;
    "a directory") mkdir out.syx ;;
    "a link to a file") ln -s target out.syx ;;
    "a dangling link") ln -s nowhere out.syx ;;
  esac
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  echo "$TAKEN" | expect_err
  verify
  diff -r --no-dereference "$TOP/setup" "$TOP/run" >/dev/null || fail "the folder changed"
  expect_no_file nowhere
done

if [ -n "$ON_WINDOWS" ]; then
  # Windows refuses to open a directory as a file, so the run ends before the output exists.
  new_case "an input that is a directory: the open error, no output file"
  mkdir in.syx
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  echo 'Error while opening file: open in.syx: Permission denied' | expect_err
  verify
  expect_no_file out.syx
else
  new_case "an input that is a directory: the read error"
  mkdir in.syx
  run -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  if [ $(($(stat -c %s in.syx) % 4690)) -ne 0 ]; then
    { echo "$WARNING"; echo 'read in.syx: Is a directory'; } | expect_err
    { echo "$WARNING"; echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx';
      echo 'read in.syx: Is a directory'; } | expect_merged
  else
    echo 'read in.syx: Is a directory' | expect_err
    { echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx';
      echo 'read in.syx: Is a directory'; } | expect_merged
  fi
  echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx' | expect_out
  verify
  expect_file out.syx /dev/null
fi

new_case "an input name that does not exist: no output file"
run -q -f U8 -t U12 -o out.syx missing.syx
expect_status 1
echo 'Error while opening file: open missing.syx: No such file or directory' | expect_err
verify
expect_no_file out.syx

# --- Standard output closed or gone -------------------------------------------------------

new_case "standard output closed early: the whole output, the same status"
fixture in.syx --repeat 3000 'a34=8'
fixture "$TOP/want.syx" --repeat 3000 'a34=44'
cd "$TOP" && cp -a setup run && cd run || exit 1
$RUNNER "$SGRENUM" -f U8 -t U12 -o out.syx in.syx 2>../got.err | head -c 1 >/dev/null
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "status $status with stdout cut off"
[ -s ../got.err ] && fail "stderr: $(head -c 200 ../got.err)"
expect_file out.syx "$TOP/want.syx"

new_case "standard output not open at all: the same run"
fixture in.syx 'a34=3'
cd "$TOP" && cp -a setup run && cd run || exit 1
$RUNNER "$SGRENUM" -f U8 -t U12 -o out.syx in.syx >&- 2>../got.err
status=$?
[ "$status" -eq 2 ] || fail "status $status with stdout closed"
notes | cmp -s - ../got.err || fail "stderr: $(head -c 300 ../got.err)"
expect_file out.syx "$TOP/setup/in.syx"

# --- Hostile inputs -----------------------------------------------------------------------

# Every truncation point that matters for one block, and a sample in between: the message
# and status for each, and nothing of a cut block in the output.
# one_block_cut_at LENGTH ENDING BLOCKS: ENDING is how the run ends: unchanged (status 2
# and the notes), foreign (the identity error) or cut (the cut-short error).
one_block_cut_at() {
  local length=$1 ending=$2 blocks=$3
  new_case "one block cut to $length bytes"
  fixture whole.syx 'a34=3'
  head -c "$length" whole.syx >in.syx
  rm whole.syx
  run -q -f U8 -t U12 -o out.syx in.syx
  local warning=
  [ "$length" -gt 0 ] && warning=$WARNING$'\n'
  case $ending in
    unchanged) expect_status 2; { printf '%s' "$warning"; notes; } | expect_err ;;
    cut) expect_status 1; { printf '%s' "$warning"; cut_short "$length"; } | expect_err ;;
    foreign)
      expect_status 1
      printf '%s' "$warning" | expect_err
      echo "$FOREIGN" | expect_out
      { printf '%s' "$warning"; echo "$FOREIGN"; } | expect_merged
      ;;
  esac
  verify
  [ "$(stat -c %s out.syx)" -eq $((blocks * 4690)) ] || fail "out.syx has $(stat -c %s out.syx) bytes"
}
one_block_cut_at 0 unchanged 0
for length in 1 2 3; do one_block_cut_at "$length" foreign 0; done
for length in 4 5 6 7 8 13 14 100 1234 2345 4096 4681 4682 4686 4687; do
  one_block_cut_at "$length" cut 0
done
for length in 4688 4689; do one_block_cut_at "$length" unchanged 1; done

for seed in 1 2 3; do
  new_case "random bytes (seed $seed): a documented message, status 1, no crash"
  fixture in.syx --random "$seed" 100000
  run -q -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  # The first byte is almost never a start byte; when it is, the identity check follows.
  first=$(od -An -tu1 -N1 in.syx | tr -d ' ')
  if [ "$first" -ne 240 ]; then
    { echo "$WARNING"; echo "$NOT_START"; } | expect_err
  else
    echo "$WARNING" | expect_err
    echo "$FOREIGN" | expect_out
    { echo "$WARNING"; echo "$FOREIGN"; } | expect_merged
  fi
  verify
  expect_file out.syx /dev/null
done

new_case "random bytes after a valid header: a cut program at their first F0 or F7, not made up"
fixture head.syx 'a34=3'
head -c 6 head.syx >in.syx
fixture noise.syx --random 7 9000
cat noise.syx >>in.syx
rm head.syx noise.syx
# The noise's first F0 or F7 is an F7, its 223rd byte: the program holds 229 bytes.
[ "$(od -An -v -tu1 -w1 in.syx | awk 'NR > 1 && ($1 == 240 || $1 == 247) { print NR; exit }')" -eq 229 ] ||
  fail "the noise changed"
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 1
{ echo "$WARNING"; cut_short 229; } | expect_err
verify
expect_file out.syx /dev/null

for fault in "a bad start byte" "a foreign identity" "a cut"; do
  new_case "10,000 blocks with $fault in the middle: the 5,000 before it are kept"
  fixture front.syx --repeat 5000 'a34=8' 'b99=8' 'a34=1'
  fixture back.syx --repeat 5000 'a34=8'
  fixture "$TOP/want.syx" --repeat 5000 'a34=44' 'b99=44' 'a34=1'
  case $fault in
    "a bad start byte") printf '\xf7' | dd of=back.syx bs=1 conv=notrunc status=none ;;
    "a foreign identity") printf '\x00' | dd of=back.syx bs=1 seek=1 conv=notrunc status=none ;;
    "a cut") truncate -s 3000 back.syx ;;
  esac
  cat front.syx back.syx >in.syx
  rm front.syx back.syx
  run -q -f U8 -t U12 -o out.syx in.syx
  expect_status 1
  case $fault in
    "a bad start byte") echo "$NOT_START" | expect_err ;;
    "a foreign identity") echo "$FOREIGN" | expect_out ;;
    "a cut") { echo "$WARNING"; cut_short 3000; } | expect_err ;;
  esac
  verify
  expect_file out.syx "$TOP/want.syx"
done

new_case "a fault after several batches: every CHANGED line, then the error, in order"
fixture front.syx --repeat 300 'a34=8,namea=Same'
fixture "$TOP/want.syx" --repeat 300 'a34=44,namea=Same'
{ cat front.syx; printf 'junk'; } >in.syx
rm front.syx
run -f U8 -t U12 -o out.syx in.syx
expect_status 1
changed_lines() {
  local index
  for index in $(seq 0 299); do
    printf '    CHANGED: U%d P%d: LayerA: %-20s \n' $((index / 128 + 1)) $((index % 128 + 1)) Same
  done
}
{ echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'; changed_lines; } |
  expect_out
{ echo "$WARNING"; echo "$NOT_START"; } | expect_err
{ echo "$WARNING"; echo 'Renumbering sample groups from U8 to U12 referenced in: in.syx'
  changed_lines; echo "$NOT_START"; } | expect_merged
verify
expect_file out.syx "$TOP/want.syx"

# Every top bit but those that would make an F0 or F7, which would cut the program.
new_case "every top bit set in the packed data: read, cleaned, and stable on a second pass"
fixture clean.syx 'a34=8' 'b34=8'
od -An -v -tu1 -w1 clean.syx | awk '
  { n = NR - 1; offset = n % 4690; b = $1
    if (offset >= 6 && offset < 4688 && b != 112 && b != 119) b = b + 128 * (b < 128)
    printf "%c", b }' LC_ALL=C >in.syx
rm clean.syx
run -q -f U8 -t U12 -o out.syx in.syx
# A data byte with its own top bit set decodes to a byte of 0x80 or more: no reference can
# equal a group code, so nothing changes.
expect_status 2
notes | expect_err
verify
expect_clean_blocks out.syx
[ "$(stat -c %s out.syx)" -eq $((2 * 4690)) ] || fail "out.syx has $(stat -c %s out.syx) bytes"
cp out.syx "$TOP/first-pass.syx"
cd "$TOP" && rm -rf setup && mkdir setup && cp first-pass.syx setup/in.syx && cd setup || exit 1
run -q -f U8 -t U12 -o out.syx in.syx
expect_status 2
notes | expect_err
verify
expect_file out.syx "$TOP/first-pass.syx"

finish
