# A thin layer over the CMake presets.
PRESET ?= debug
JOBS ?= 2
BUILD := build/$(PRESET)

.PHONY: all build test asan release demo clean

all: build

build:
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

asan:
	$(MAKE) test PRESET=asan

release:
	$(MAKE) build PRESET=release

demo: build
	@rm -f $(BUILD)/demo-renumbered.syx
	$(BUILD)/sgrenum -f U8 -t U12 -o $(BUILD)/demo-renumbered.syx examples/demo.syx

clean:
	rm -rf build
