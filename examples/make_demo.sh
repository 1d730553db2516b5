#!/usr/bin/env bash
# Rebuilds examples/demo.syx with the project's fixture maker:
#   examples/make_demo.sh build/debug/tests/make_fixture
set -eu
maker=${1:?usage: examples/make_demo.sh MAKE_FIXTURE}
out=$(dirname "$0")/demo.syx
rm -f "$out"
"$maker" "$out" \
  'bank=0,prgm=0,a34=8,a99=8,b34=3,b99=3,namea=Glass Choir,nameb=Air Layer' \
  'bank=0,prgm=1,a34=1,a99=1,b34=1,b99=1,namea=Plain Piano,nameb=Piano Body' \
  'bank=0,prgm=4,a34=8,a99=2,b34=8,b99=8,namea=Tape Strings,nameb=Tape Hiss' \
  'bank=1,prgm=7,a34=5,a99=5,b34=2,b99=8,namea=Dusty Keys,nameb=Vinyl Noise' \
  'bank=2,prgm=31,a34=9,a99=9,b34=9,b99=9,namea=Big Brass,nameb=Brass Stab' \
  'bank=3,prgm=127,a34=4,a99=8,b34=4,b99=4,namea=Kalimba Drops,nameb=Thumb Click'
