# Two entry points for a fresh machine: `make run` and `make test`.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Profile-guided optimisation of the normal build (PGO=off leaves it out):
# an instrumented simulator in TRAIN_BUILD runs the training runs of
# scripts/pgo-train.sh whenever it has been rebuilt, and BUILD is compiled
# with their counts. A folder configured one way keeps it: `make clean` (or
# another BUILD) after changing PGO.
PGO ?= on
TRAIN_BUILD ?= build-train
PGO_DATA ?= $(CURDIR)/$(TRAIN_BUILD)/counts
ifeq ($(PGO),on)
PGO_CMAKE_FLAGS := -DPELL_PGO=use -DPELL_PGO_DATA=$(PGO_DATA)
TRAIN := train
else
PGO_CMAKE_FLAGS :=
TRAIN :=
endif
# The sanitizer build: the same sources under AddressSanitizer, LeakSanitizer
# and UndefinedBehaviorSanitizer (no link-time optimisation).
SAN_BUILD ?= build-san
SAN_CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_SANITIZE=ON

.PHONY: all deps configure train build configure-san build-san run run-spu test test-normal test-san bench kernel-test fuzz-deps fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(PGO_CMAKE_FLAGS)

$(TRAIN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(TRAIN_BUILD) -G Ninja $(CMAKE_FLAGS) -DPELL_PGO=generate -DPELL_PGO_DATA=$(PGO_DATA)

$(SAN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja $(SAN_CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

configure-san: deps $(SAN_BUILD)/build.ninja

# The counts start afresh with each training: a run adds to the counts it
# finds.
train: deps $(TRAIN_BUILD)/build.ninja
	cmake --build $(TRAIN_BUILD) -j $(JOBS) --target pellharne
	@if [ ! -f $(PGO_DATA)/trained ] || [ $(TRAIN_BUILD)/pellharne -nt $(PGO_DATA)/trained ]; then \
	  rm -rf $(PGO_DATA) && bash scripts/pgo-train.sh $(TRAIN_BUILD)/pellharne && touch $(PGO_DATA)/trained; \
	fi

build: configure $(TRAIN)
	cmake --build $(BUILD) -j $(JOBS)

build-san: configure-san
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Runs the simulator on the bundled default machine script.
run: build
	LIB_DIR=$(CURDIR)/share $(BUILD)/pellharne -n

# Runs the SPU demo on the default machine: a PowerPC program that starts a
# program on SPE 0 through its problem-state registers (share/demo/spu_demo.c).
run-spu: build
	LIB_DIR=$(CURDIR)/share $(BUILD)/pellharne -n -f $(CURDIR)/share/caldrin/spu_demo.tcl

# Every test, in the normal build and then in the sanitizer build. A test
# that hangs fails after 15 minutes instead of holding up the run.
test: test-normal test-san

test-normal: build
	ctest --test-dir $(BUILD) -j $(JOBS) --timeout 900 --output-on-failure

test-san: build-san
	ctest --test-dir $(SAN_BUILD) -j $(JOBS) --timeout 900 --output-on-failure

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@pgo=$$(sed -n 's/^PELL_PGO:STRING=//p' $(BUILD)/CMakeCache.txt); \
	  echo "== $(BUILD): $$([ "$$pgo" = use ] && echo "profile-guided optimisation" || echo "no profile-guided optimisation")"
	@for b in $(BUILD)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done; true

# The Linux firmware phase. The kernel is built once, into a cache outside
# the build tree, which takes minutes; `make test` runs the same check only
# when that kernel is already there.
kernel-test: build
	@bash scripts/install-deps.sh kernel
	bash tests/kernel/firmware_phase.sh $(BUILD)/pellharne

# The fuzz targets of tests/fuzz, built with clang for libFuzzer and the
# address and undefined-behaviour sanitizers in a folder of their own, then
# run all at once for FUZZ_TIME seconds each (not part of `make test`);
# what they find is merged into tests/fuzz/corpus. FUZZ_TARGETS names some
# of them; empty, every target built runs.
FUZZ_BUILD   ?= build-fuzz
FUZZ_TIME    ?= 180
FUZZ_TARGETS ?=

fuzz-deps:
	@bash scripts/install-deps.sh fuzz

$(FUZZ_BUILD)/build.ninja: CMakeLists.txt | fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_LTO=OFF -DPELL_FUZZ=ON

fuzz: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TRAIN_BUILD)
