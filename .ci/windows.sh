#!/usr/bin/env bash
# Cross-compiles sgrenum for Windows with mingw-w64 and runs the unit, fuzz-replay and
# end-to-end tests under Wine. Needs the native debug build (its make_fixture makes the
# test files); builds it when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine64 wine)
missing=()
for package in "${packages[@]}"; do dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ -x build/debug/tests/make_fixture ] || make build PRESET=debug

# Wine: UTF-8 names need a UTF-8 locale; its debug channels would write to stderr; a
# crashing program must not be caught by the debugger (which may exit 0); a fresh prefix,
# with its server started before the tests and stopped at the end, so no test waits on it.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1

cmake --preset windows -DSGRENUM_FIXTURE_MAKER="$PWD/build/debug/tests/make_fixture" >/dev/null
cmake --build --preset windows -j 2
ctest --preset windows -j 2

# The Windows package: a .zip with sgrenum.exe and the README.
(cd build/windows && cpack >/dev/null)
contents=$(cmake -E tar tf build/windows/sgrenum-0.3-windows-x86_64.zip)
for file in bin/sgrenum.exe README.md; do
  grep -qx "$file" <<<"$contents" || { echo "the zip lacks $file:"; echo "$contents"; exit 1; }
done
echo "packaged build/windows/sgrenum-0.3-windows-x86_64.zip"
