#!/usr/bin/env bash
# Cross-compiles sgrenum for Windows with mingw-w64 and runs the unit, fuzz-replay and
# end-to-end tests under Wine. Needs the native debug build (its make_fixture and
# make_library make the test files); builds it when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages g++-mingw-w64-x86-64-posix wine64 wine googletest

if [ ! -x build/debug/tests/make_fixture ] || [ ! -x build/debug/tests/make_library ]; then
  make build PRESET=debug
fi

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

cmake --preset windows -DSGRENUM_FIXTURE_MAKER="$PWD/build/debug/tests/make_fixture" \
  -DSGRENUM_LIBRARY_MAKER="$PWD/build/debug/tests/make_library" >/dev/null
cmake --build --preset windows -j 2
# One test at a time: under Wine a program now and then fails to start (status 1, nothing
# printed) while another Wine program starts beside it; alone, the suites pass. Even alone
# it happens now and then (a unit test that passed on its own failed so in 0.00 s, once in
# 137): a failed test runs once more, and fails the run only when it fails twice.
ctest --preset windows -j 1 --repeat until-pass:2

# The Windows package: a .zip with sgrenum.exe, the README, the guide and the LICENSE.
(cd build/windows && cpack >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=build/windows/sgrenum-$version-windows-x86_64.zip
contents=$(cmake -E tar tf "$zip")
for file in bin/sgrenum.exe README.md docs/guide.md LICENSE; do
  grep -qx "$file" <<<"$contents" || { echo "the zip lacks $file:"; echo "$contents"; exit 1; }
done
echo "packaged $zip"
