#!/usr/bin/env bash
# Rebuilds examples/demo.syx and the instrument libraries made for it with the project's
# fixture and library makers:
#   examples/make_demo.sh build/debug/tests/make_fixture build/debug/tests/make_library [DIR]
# (into DIR instead of examples/ when given).
# library/px is the library the programs were made with; library/px-merged the same after
# U9's instruments were merged into U8.
set -eu
maker=${1:?usage: examples/make_demo.sh MAKE_FIXTURE MAKE_LIBRARY}
library_maker=${2:?usage: examples/make_demo.sh MAKE_FIXTURE MAKE_LIBRARY}
here=${3:-$(dirname "$0")}
out=$here/demo.syx
rm -f "$out"
# Each reference is its group (a34), the instrument's number in its category (a35) and the
# category (a36), counted from 0: 3 Choir, 12 Piano, 13 Strings, 6 Effects...
"$maker" "$out" \
  'bank=0,prgm=0,a34=8,a35=0,a36=3,a99=8,a100=0,a101=3,b34=3,b35=0,b36=0,b99=3,b100=1,b101=0,namea=Glass Choir,nameb=Air Layer' \
  'bank=0,prgm=1,a34=1,a35=0,a36=12,a99=1,a100=0,a101=12,b34=1,b35=1,b36=12,b99=1,b100=1,b101=12,namea=Plain Piano,nameb=Piano Body' \
  'bank=0,prgm=4,a34=8,a35=0,a36=13,a99=2,a100=0,a101=13,b34=8,b35=0,b36=6,b99=8,b100=0,b101=6,namea=Tape Strings,nameb=Tape Hiss' \
  'bank=1,prgm=0,a34=41,a35=0,a36=13,a99=41,a100=1,a101=13,b34=41,b35=0,b36=6,b99=8,b100=0,b101=13,namea=Low Strings,nameb=Bow Noise' \
  'bank=1,prgm=7,a34=5,a35=0,a36=9,a99=5,a100=1,a101=9,b34=2,b35=0,b36=6,b99=8,b100=1,b101=6,namea=Dusty Keys,nameb=Vinyl Noise' \
  'bank=2,prgm=31,a34=9,a35=0,a36=2,a99=9,a100=1,a101=2,b34=9,b35=2,b36=2,b99=9,b100=2,b101=2,namea=Big Brass,nameb=Brass Stab' \
  'bank=3,prgm=127,a34=4,a35=0,a36=11,a99=8,a100=0,a101=11,b34=4,b35=0,b36=10,b99=4,b100=0,b101=10,namea=Kalimba Drops,nameb=Thumb Click'

# The groups as the instrument stores them: u07 is U8, u08 U9; the category folders are
# numbered from 01, so "14" is Strings (13) and "07" Effects (6).
shared=('u00/13=Grand Piano,Piano Resonance' 'u01/14=Solo Violin' 'u01/07=Room Tone'
  'u02/01=Air,Wind' 'u03/12=Kalimba' 'u03/11=Thumb' 'u04/10=Rhodes,Wurli'
  'u07/04=Glass Voices' 'u07/12=Kalimba Tines')
rm -rf "$here/library"
"$library_maker" "$here/library/px" "${shared[@]}" \
  'u07/14=Tape Violins' 'u07/07=Tape Hiss,Vinyl Crackle' 'u08/14=Bass Viol,Cello Section' \
  'u08/07=Bow Noise'
"$library_maker" "$here/library/px-merged" "${shared[@]}" \
  'u07/14=Bass Viol,Cello Section,Tape Violins' 'u07/07=Bow Noise,Tape Hiss,Vinyl Crackle'
