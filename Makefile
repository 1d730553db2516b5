# A thin layer over the CMake presets: make [build|test|demo|asan|release|clean] [PRESET=...]
PRESET ?= debug
JOBS ?= 2
BUILD := build/$(PRESET)
MAKEFLAGS += --no-print-directory

.PHONY: all build configure test asan release demo fuzz install package clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake --preset $(PRESET) >/dev/null

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

asan:
	$(MAKE) test PRESET=asan

release:
	$(MAKE) build PRESET=release

# Renumbers U8 to U12 in the example file, into a fresh file in the build folder.
demo: build
	@rm -f $(BUILD)/demo-renumbered.syx
	$(BUILD)/sgrenum -f U8 -t U12 -o $(BUILD)/demo-renumbered.syx examples/demo.syx

# Installs the release build: the binary, the man page and the bash completion.
PREFIX ?= /usr/local
install:
	$(MAKE) release
	cmake --install build/release --prefix $(PREFIX)

# A .deb of the release build, in build/release.
package:
	$(MAKE) release
	cd build/release && cpack

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz:
	.ci/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
