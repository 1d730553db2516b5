#!/usr/bin/env bash
# Installs sgrenum into a temporary prefix and unpacks its .deb, and checks that each gives
# a working binary, a man page with the options, exit statuses and an example, and the
# bash completion.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_tree() {
  local root=$1
  "$root/bin/sgrenum" -version | grep -q '^.*sgrenum: Version 0.3 Alpha Test Release (' ||
    { echo "no working sgrenum in $root"; exit 1; }
  local page
  page=$(MANPATH="$root/share/man" MANWIDTH=100 man -P cat sgrenum 2>/dev/null)
  for heading in OPTIONS "EXIT STATUS" EXAMPLE; do
    grep -q "^$heading" <<<"$page" || { echo "man page in $root lacks $heading"; exit 1; }
  done
  grep -q -- '-version' <<<"$page" || { echo "man page in $root lacks -version"; exit 1; }
  (
    # shellcheck disable=SC1091
    . "$root/share/bash-completion/completions/sgrenum"
    mkdir -p "$work/files/songs" && cd "$work/files" && touch a.syx b.txt
    COMP_WORDS=(sgrenum -f U1 -); COMP_CWORD=3; _sgrenum
    [ "${COMPREPLY[*]}" = "-f -t -o -q -s -l -swap -version" ] || { echo "options: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum -t A3); COMP_CWORD=2; _sgrenum
    [ "${COMPREPLY[*]}" = "A3 A30 A31 A32" ] || { echo "groups: ${COMPREPLY[*]}"; exit 1; }
    COMP_WORDS=(sgrenum ""); COMP_CWORD=1; _sgrenum
    [ "${COMPREPLY[*]}" = "a.syx songs" ] || { echo "files: ${COMPREPLY[*]}"; exit 1; }
  )
  echo "checked $root"
}

make install PREFIX="$work/prefix" >/dev/null
check_tree "$work/prefix"

(cd build/release && cpack >/dev/null)
dpkg-deb -x build/release/sgrenum_0.3_amd64.deb "$work/deb"
check_tree "$work/deb/usr"
