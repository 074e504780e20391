# Two entry points for a fresh machine: `make run` and `make test`.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer build: the same sources under AddressSanitizer, LeakSanitizer
# and UndefinedBehaviorSanitizer (no link-time optimisation).
SAN_BUILD ?= build-san
SAN_CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_SANITIZE=ON

.PHONY: all deps configure build configure-san build-san run test test-normal test-san bench kernel-test fuzz-deps fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

$(SAN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja $(SAN_CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

configure-san: deps $(SAN_BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-san: configure-san
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Runs the simulator on the bundled default machine script.
run: build
	LIB_DIR=$(CURDIR)/share $(BUILD)/pellharne -n

# Every test, in the normal build and then in the sanitizer build. A test
# that hangs fails after 15 minutes instead of holding up the run.
test: test-normal test-san

test-normal: build
	ctest --test-dir $(BUILD) -j $(JOBS) --timeout 900 --output-on-failure

test-san: build-san
	ctest --test-dir $(SAN_BUILD) -j $(JOBS) --timeout 900 --output-on-failure

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done; true

# The Linux firmware phase. The kernel is built once, into a cache outside
# the build tree, which takes minutes; `make test` runs the same check only
# when that kernel is already there.
kernel-test: build
	@bash scripts/install-deps.sh kernel
	bash tests/kernel/firmware_phase.sh $(BUILD)/pellharne

# The fuzz targets of tests/fuzz, built with clang for libFuzzer and the
# address and undefined-behaviour sanitizers in a folder of their own, then
# run all at once for FUZZ_TIME seconds each (not part of `make test`).
FUZZ_BUILD   ?= build-fuzz
FUZZ_TIME    ?= 180
FUZZ_TARGETS ?= fuzz_elf_image fuzz_elf_loader fuzz_xcoff_loader fuzz_memory_files fuzz_cmdline fuzz_dispatch

fuzz-deps:
	@bash scripts/install-deps.sh fuzz

$(FUZZ_BUILD)/build.ninja: CMakeLists.txt | fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_LTO=OFF -DPELL_FUZZ=ON

fuzz: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
