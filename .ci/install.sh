#!/usr/bin/env bash
# From a fresh build folder: `make demo` and `make install` build the binary alone (no
# test, fuzz or benchmark target); the installed tree and the .deb each give a working
# binary, a man page with the options, exit statuses and an example, the bash completion,
# the LICENSE and the copyright; lintian finds no error in the .deb; the page's zip holds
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
  local page
  page=$(MANPATH="$root/share/man" MANWIDTH=100 man -P cat sgrenum 2>/dev/null)
  for heading in OPTIONS "EXIT STATUS" EXAMPLE; do
    grep -q "^$heading" <<<"$page" || { echo "man page in $root lacks $heading"; exit 1; }
  done
  for option in -version -swap -lib -lib-was; do
    grep -q -- "$option" <<<"$page" || { echo "man page in $root lacks $option"; exit 1; }
  done
  grep -q "sgrenum $version" <<<"$page" || { echo "man page in $root lacks version $version"; exit 1; }
  for doc in LICENSE copyright README.md changelog.gz; do
    [ -f "$root/share/doc/sgrenum/$doc" ] || { echo "$root lacks share/doc/sgrenum/$doc"; exit 1; }
  done
  (
    # shellcheck disable=SC1091
    . "$root/share/bash-completion/completions/sgrenum"
    mkdir -p "$work/files/songs" && cd "$work/files" && touch a.syx b.txt
    COMP_WORDS=(sgrenum -f U1 -); COMP_CWORD=3; _sgrenum
    [ "${COMPREPLY[*]}" = "-f -t -o -q -s -l -swap -map -lib -lib-was -version" ] || { echo "options: ${COMPREPLY[*]}"; exit 1; }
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
  found=$(find build/app -type f -perm -u+x \( -name '*test*' -o -name '*fuzz*' -o -name '*bench*' \
    -o -name make_fixture \) -print)
  [ -z "$found" ] || { echo "$1 built more than the binary: $found"; exit 1; }
}

rm -rf build/app
start=$(date +%s)
make demo >/dev/null
echo "make demo: $(($(date +%s) - start)) s from an empty build folder"
no_test_binaries "make demo"

rm -rf build/app
make install PREFIX="$work/prefix" >/dev/null
no_test_binaries "make install"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/app/CMakeCache.txt)
check_tree "$work/prefix" "$version"

make package >/dev/null
no_test_binaries "make package"
deb=build/app/sgrenum_${version}_amd64.deb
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
