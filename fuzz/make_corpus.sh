#!/usr/bin/env bash
# Rebuilds the seed corpora from inputs made by the project's fixture maker, and, given the
# folder of the libFuzzer build, minimises each with -merge=1 (only the seeds that add
# coverage stay):
#   fuzz/make_corpus.sh build/debug/tests/make_fixture [build/fuzz/fuzz]
set -eu
maker=${1:?usage: fuzz/make_corpus.sh MAKE_FIXTURE [FUZZ_BUILD]}
fuzzers=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$maker" "$work/one" 'a34=8,b99=8'
"$maker" "$work/two" 'a34=8' 'bank=9,prgm=255,b34=41'
head -c 4688 "$work/one" >"$work/no-end-bytes"
# Programs lacking one and two end bytes, each before the next one's F0.
{ head -c 4689 "$work/one"; head -c 4688 "$work/one"; cat "$work/one"; } >"$work/lacking-end-bytes"
head -c 2000 "$work/one" >"$work/cut-short"
{ cat "$work/one"; printf 'junk'; } >"$work/stray-bytes"
printf '\xf0\x01\x31\x02' >"$work/foreign"
"$maker" "$work/mixed" 'other:0f:12' 'a34=8' 'edit:b99=8' 'other:5c:40'
{ "$maker" /dev/stdout 'edit:a34=8' | head -c 3000; } >"$work/edit-cut-short"
printf '\xf0\x01\x30\x5c\x01\x02\xf0\x01\x30\x03' >"$work/other-broken"
: >"$work/empty"

rm -rf "$here/corpus"
mkdir -p "$here/corpus/block_fuzzer" "$here/corpus/run_fuzzer"
for seed in one two no-end-bytes lacking-end-bytes cut-short stray-bytes foreign empty mixed edit-cut-short \
  other-broken; do
  cp "$work/$seed" "$here/corpus/block_fuzzer/$seed"
done
# Run seeds: a word count, the option words ending in zero bytes, then the input file.
words() {
  [ $# -le 7 ] || { echo "a run seed takes at most 7 words: $*" >&2; exit 1; }
  printf '%b' "\\x$(printf %02x $#)"
  printf '%s\0' "$@"
}
{ words -f U8 -t U12 -o out.syx in.syx; cat "$work/two"; } >"$here/corpus/run_fuzzer/renumber"
{ words -s -f A1 -o out in.syx; cat "$work/one"; } >"$here/corpus/run_fuzzer/unchanged"
{ words -q -t U4 -o out in.syx; cat "$work/stray-bytes"; } >"$here/corpus/run_fuzzer/stray"
{ words -f U8 -t U12 -o out in.syx; cat "$work/cut-short"; } >"$here/corpus/run_fuzzer/cut"
{ words -f U33 -version; } >"$here/corpus/run_fuzzer/bad-option"
{ words -f 9 -t u9 -o out in.syx; } >"$here/corpus/run_fuzzer/same-groups"
{ words -f U1 -t U2 -o in.syx in.syx; cat "$work/one"; } >"$here/corpus/run_fuzzer/taken"
{ words -s -f U8 -t U12 -o=out in.syx; cat "$work/mixed"; } >"$here/corpus/run_fuzzer/mixed"
{ words -f U8 -o out in.syx; cat "$work/one" "$work/other-broken"; } >"$here/corpus/run_fuzzer/broken"
{ words -l -f U8 in.syx; cat "$work/mixed"; } >"$here/corpus/run_fuzzer/list"
{ words -l -s in.syx; cat "$work/two"; } >"$here/corpus/run_fuzzer/list-all"
{ words -swap -f U8 -t=A1 -o=out in.syx; cat "$work/mixed"; } >"$here/corpus/run_fuzzer/swap"
{ words -f A1 -t U8 -o out in.syx; cat "$work/two"; } >"$here/corpus/run_fuzzer/merge"

if [ -n "$fuzzers" ]; then
  for target in block_fuzzer run_fuzzer; do
    mkdir "$work/$target-merged"
    cp -r "$here/corpus/$target" "$work/seeds-$target"
    "$fuzzers/$target" -merge=1 "$work/$target-merged" "$here/corpus/$target" >/dev/null 2>&1
    rm -rf "${here:?}/corpus/$target"
    mkdir "$here/corpus/$target"
    # Seeds keep their names where the merge kept them (it names its copies by hash).
    for kept in "$work/$target-merged"/*; do
      for seed in "$work/seeds-$target"/*; do
        if cmp -s "$kept" "$seed"; then cp "$seed" "$here/corpus/$target/"; fi
      done
    done
  done
fi
