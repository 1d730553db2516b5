# A thin layer over the CMake presets: make [demo|test|build|asan|release|install|package|web|fuzz|clean] [PRESET=...]
PRESET ?= debug
# Every build uses the machine's cores unless told otherwise (make test JOBS=2).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/$(PRESET)
MAKEFLAGS += --no-print-directory

# The Debian packages each preset's tests need, beyond CMake and a C++20 compiler.
# MIDI: RtMidi to build the talk with the instrument, a JACK server for its tests.
MIDI_PACKAGES := librtmidi-dev libjack-jackd2-dev jackd2
TEST_PACKAGES_debug := libgtest-dev $(MIDI_PACKAGES)
TEST_PACKAGES_asan := libgtest-dev $(MIDI_PACKAGES)
TEST_PACKAGES_clang := libgtest-dev clang $(MIDI_PACKAGES)
TEST_PACKAGES_release := libgtest-dev libbenchmark-dev $(MIDI_PACKAGES)
TEST_PACKAGES_windows := libgtest-dev googletest g++-mingw-w64-x86-64-posix wine64 wine

.PHONY: all build configure test asan release app demo fuzz install package web web-test clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake --preset $(PRESET) >/dev/null

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test:
	tools/install-packages $(TEST_PACKAGES_$(PRESET))
	$(MAKE) build PRESET=$(PRESET)
	ctest --preset $(PRESET) -j $(JOBS)
ifeq ($(PRESET),debug)
	$(MAKE) web-test
endif

asan:
	$(MAKE) test PRESET=asan

release:
	$(MAKE) build PRESET=release

# The sgrenum binary alone, optimised, in build/app: no tests, fuzz targets or benchmarks,
# so it needs nothing beyond CMake and a C++20 compiler.
app:
	$(MAKE) configure PRESET=app
	cmake --build --preset app -j $(JOBS) --target sgrenum

# Renumbers U8 to U12 in the example file, into a fresh file in the build folder.
demo: app
	@rm -f build/app/demo-renumbered.syx
	build/app/sgrenum -f U8 -t U12 -o build/app/demo-renumbered.syx examples/demo.syx

# Installs the binary, the man page, the bash completion and the documentation. The binary
# talks to the instrument through RtMidi: it is built in build/install, which requires it.
PREFIX ?= /usr/local
install:
	tools/install-packages librtmidi-dev libjack-jackd2-dev
	$(MAKE) configure PRESET=install
	cmake --build --preset install -j $(JOBS)
	cmake --install build/install --prefix $(PREFIX)

# A .deb of the binary and its documentation, in build/install, the page's folder as
# build/wasm/sgrenum-web-VERSION.zip, and the page in one file as
# build/wasm/sgrenum-web-VERSION.html.
package:
	tools/install-packages librtmidi-dev libjack-jackd2-dev
	$(MAKE) configure PRESET=install
	cmake --build --preset install -j $(JOBS)
	cd build/install && cpack
	$(MAKE) web
	cd build/wasm && cpack
	cp build/web/sgrenum.html build/wasm/sgrenum-web-$$(sed -n 's/^project(sgrenum VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt).html

# The page in build/web: index.html, its style sheet and its scripts, the core compiled to
# WebAssembly inside sgrenum.js; and beside them the same page in one file, sgrenum.html,
# which works from any folder. Emscripten's optimiser needs Debian's acorn module, which a
# Node from elsewhere finds only through NODE_PATH.
WEB_PACKAGES := emscripten node-acorn
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
web:
	tools/install-packages $(WEB_PACKAGES)
	cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)
	rm -rf build/web
	cmake --install build/wasm --prefix build/web >/dev/null
	cp build/wasm/sgrenum.html build/web/sgrenum.html

# The page's tests, in Chromium, against the native binary of the debug build: on the
# page's folder, then on the page in one file.
PAGE_TEST_ENV := SGRENUM=build/debug/sgrenum MAKE_FIXTURE=build/debug/tests/make_fixture \
  MAKE_LIBRARY=build/debug/tests/make_library SGRENUM_PAGE=build/web
web-test: web
	tools/install-packages chromium
	$(MAKE) build PRESET=debug
	cd web && npm ci --no-audit --no-fund --silent
	$(PAGE_TEST_ENV) node --experimental-websocket --test web/tests/
	$(PAGE_TEST_ENV) SGRENUM_PAGE_FILE=sgrenum.html node --experimental-websocket --test web/tests/

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz:
	.ci/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
