#!/usr/bin/env bash
# The static checks: every C++ file follows .clang-format; shellcheck passes on every shell
# script; clang-tidy (.clang-tidy: bug patterns, performance, the project's naming) passes
# on every source file, with the compile database of the debug preset. The Windows
# variants (*_win32.cc) need the Windows headers, and the page's binding (binding.cc)
# Emscripten's, which that database does not have; the Windows and the web builds compile
# them with every warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages clang-format clang-tidy shellcheck libgtest-dev libbenchmark-dev librtmidi-dev \
  libjack-jackd2-dev

git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror
echo "clang-format: every file follows .clang-format"

shell_scripts() {
  git ls-files | while read -r file; do
    case $file in
      *.sh | *.bash) echo "$file" ;;
      *) if [ -f "$file" ] && head -n 1 "$file" | grep -qE '^#!.*\b(ba)?sh\b'; then echo "$file"; fi ;;
    esac
  done
}
shell_scripts | xargs shellcheck -x
echo "shellcheck: $(shell_scripts | wc -l) scripts clean"

cmake --preset debug >/dev/null
# The database was made for g++: clang does not know some of its warning options.
tidy_sources() { git ls-files '*.cc' | grep -v -e '_win32\.cc$' -e '/page/binding\.cc$'; }
tidy_sources | xargs -P 2 -n 4 clang-tidy -p build/debug --quiet --extra-arg=-Wno-unknown-warning-option
echo "clang-tidy: $(tidy_sources | wc -l) files clean"
