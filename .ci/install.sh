#!/usr/bin/env bash
# From a fresh build folder: `make demo` and `make install` build the binary alone (no
# test, fuzz or benchmark target), the demo's without MIDI and the installed one with it;
# the installed tree and the .deb each give a working
# binary, a man page with the options, exit statuses and an example, the bash completion,
# the LICENSE and the copyright, and a README and guide whose links reach files installed
# beside them; lintian finds no error in the .deb; the page's zip holds
# one folder with the page's five files and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages man-db lintian
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_tree() {
  local root=$1 version=$2
  "$root/bin/sgrenum" -version | grep -q "^.*sgrenum: Version $version " ||
    { echo "no working sgrenum $version in $root"; exit 1; }
  # With MIDI: no JACK server of this name, and no port.
  local ports
  ports=$(JACK_DEFAULT_SERVER=sgrenum-none "$root/bin/sgrenum" -ports -midi jack 2>&1) || [ $? = 2 ] ||
    { echo "-ports of $root failed: $ports"; exit 1; }
  [ "$ports" = "NOTE: No MIDI inputs or outputs found (tried jack)." ] ||
    { echo "-ports of $root: $ports"; exit 1; }
  local page
  page=$(MANPATH="$root/share/man" MANWIDTH=100 man -P cat sgrenum 2>/dev/null)
  for heading in OPTIONS "EXIT STATUS" EXAMPLE; do
    grep -q "^$heading" <<<"$page" || { echo "man page in $root lacks $heading"; exit 1; }
  done
  for option in -version -swap -lib -lib-was -ports -fetch -receive -send -port -backup -all -pause \
    -cable -no-read-back -midi; do
    grep -q -- "$option" <<<"$page" || { echo "man page in $root lacks $option"; exit 1; }
  done
  grep -q "sgrenum $version" <<<"$page" || { echo "man page in $root lacks version $version"; exit 1; }
  for doc in LICENSE copyright README.md docs/guide.md changelog.gz; do
    [ -f "$root/share/doc/sgrenum/$doc" ] || { echo "$root lacks share/doc/sgrenum/$doc"; exit 1; }
  done
  # Every link of the installed README and guide reaches a file installed beside them.
  local doc target
  for doc in README.md docs/guide.md; do
    while IFS= read -r target; do
      case $target in '' | http*:*) continue ;; esac
      [ -f "$(dirname "$root/share/doc/sgrenum/$doc")/$target" ] ||
        { echo "$root: $doc links to $target, not installed"; exit 1; }
    done < <(grep -o '](\([^)#]*\)' "$root/share/doc/sgrenum/$doc" | sed 's/^](//')
  done
  (
    # shellcheck disable=SC1091
    . "$root/share/bash-completion/completions/sgrenum"
    mkdir -p "$work/files/songs" && cd "$work/files" && touch a.syx b.txt
    COMP_WORDS=(sgrenum -f U1 -); COMP_CWORD=3; _sgrenum
    [ "${COMPREPLY[*]}" = "-f -t -o -q -s -l -swap -map -lib -lib-was -version -ports -fetch -receive -send -port -backup -all -pause -cable -no-read-back -midi" ] || { echo "options: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum -fetch "U1,A"); COMP_CWORD=2; _sgrenum
    [ "${COMPREPLY[*]}" = "U1,A1 U1,A2 U1,A3 U1,A4" ] || { echo "banks: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum -midi ""); COMP_CWORD=2; _sgrenum
    [ "${COMPREPLY[*]}" = "alsa jack" ] || { echo "back ends: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum -lib-was ""); COMP_CWORD=2; _sgrenum
    [ "${COMPREPLY[*]}" = "songs" ] || { echo "library folders: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum -map 'U5=U3,A3'); COMP_CWORD=2; _sgrenum
    [ "${COMPREPLY[*]}" = "U5=U3,A3= U5=U3,A30= U5=U3,A31= U5=U3,A32=" ] || { echo "pairs: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum -t A3); COMP_CWORD=2; _sgrenum
    [ "${COMPREPLY[*]}" = "A3 A30 A31 A32" ] || { echo "groups: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum ""); COMP_CWORD=1; _sgrenum
    [ "${COMPREPLY[*]}" = "a.syx songs" ] || { echo "files: ${COMPREPLY[*]}"; exit 1; }
  )
  echo "checked $root"
}

# The binary alone: no test, fuzz or benchmark binary may appear in the build folder.
no_test_binaries() {
  local found
  found=$(find "$2" -type f -perm -u+x \( -name '*test*' -o -name '*fuzz*' -o -name '*bench*' \
    -o -name make_fixture \) -print)
  [ -z "$found" ] || { echo "$1 built more than the binary: $found"; exit 1; }
}

rm -rf build/app
start=$(date +%s)
make demo >/dev/null
echo "make demo: $(($(date +%s) - start)) s from an empty build folder"
no_test_binaries "make demo" build/app
# The demo's binary has no MIDI, and says so.
no_midi=$(build/app/sgrenum -ports 2>&1) && { echo "-ports of make demo's binary succeeded"; exit 1; }
[ "$no_midi" = "ERROR: This sgrenum was built without MIDI; the page (sgrenum.html) talks to the instrument, and so does the sgrenum that make install or make package builds with RtMidi (Debian: librtmidi-dev)." ] ||
  { echo "make demo's binary: $no_midi"; exit 1; }

rm -rf build/install
make install PREFIX="$work/prefix" >/dev/null
no_test_binaries "make install" build/install
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/install/CMakeCache.txt)
check_tree "$work/prefix" "$version"

make package >/dev/null
no_test_binaries "make package" build/install
deb=build/install/sgrenum_${version}_amd64.deb
dpkg-deb -f "$deb" Depends | grep -q librtmidi6 || { echo "$deb does not depend on librtmidi6"; exit 1; }
dpkg-deb -x "$deb" "$work/deb"
check_tree "$work/deb/usr" "$version"
lintian --fail-on error "$deb" 2>/dev/null || { echo "lintian found errors in $deb"; exit 1; }
echo "lintian: no error in $deb"

web_zip=build/wasm/sgrenum-web-$version.zip
want=$(printf "sgrenum-web-$version/%s\n" core_calls.js icon.svg index.html midi.js page.js sgrenum.js state.js \
  style.css)
got=$(cmake -E tar tf "$web_zip" | grep -v '/$' | sort)
[ "$got" = "$want" ] || { echo "$web_zip holds:"; echo "$got"; exit 1; }
echo "packaged $web_zip"
