# Entry points. `make run` starts the terminal on the virtual board; `make test` runs every test;
# `make fuzz` fuzzes each input reader of the virtual board for FUZZ_SECONDS (default 60).
.PHONY: all deps build build-host build-target build-sanitize build-fuzz run test fuzz bench soak coverage lint format clean

MAKEFLAGS += --no-print-directory
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
JOBS ?= $(shell nproc)
# A build runs JOBS jobs of its own, as a make of its own (given a parent's job server, its -j
# would be reset with a warning), and says only what it does: the lines of the targets that
# were already up to date are left out.
BUILD = MAKEFLAGS=--no-print-directory cmake --build -j $(JOBS) --preset
QUIET = | sed -u -E '/^\[ *[0-9]+%\] Built target /d'
TEST = ctest -j $(JOBS) --preset
HOST := build/host
TARGET := build/target
SIM := $(HOST)/sim/s3cev40-sim
ELF := $(TARGET)/fruta.elf
ENGINE_BENCH := $(HOST)/tools/engine-bench
FUZZ_SECONDS ?= 60

all: build

deps:
	@scripts/deps.sh

build-target: deps
	@cmake --preset target >/dev/null
	@$(BUILD) target $(QUIET)

build-host: deps
	@cmake --preset host >/dev/null
	@$(BUILD) host $(QUIET)

build-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@$(BUILD) sanitize $(QUIET)

build-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@$(BUILD) fuzz $(QUIET)

build: build-target build-host

# ARGS: more options for the virtual board (make run ARGS="--serial pty"); WEB=1 (or
# WEB=PORT) serves the board's page instead of opening a window.
run: build
	@scripts/run.sh $(SIM) $(ELF) $(if $(READY),--ready) $(if $(WEB),--web $(WEB)) $(ARGS)

# The host build's tests, then the same tests of the virtual board built with ASan and UBSan
# (the speed bench and the fuzz targets, which have their own sanitizers, only once).
test: build build-fuzz build-sanitize
	@$(TEST) host
	@$(TEST) sanitize

# New inputs a target reaches further with collect in build/fuzz/work/NAME/corpus, crashers
# in build/fuzz/work/NAME/: mend the fault, then add the crasher to tests/fuzz/corpus/NAME.
fuzz: build-target build-fuzz
	@status=0; for source in tests/fuzz/*_fuzz.cpp; do \
	  name=$$(basename $$source _fuzz.cpp); \
	  tests/fuzz/fuzz.sh build/fuzz/tests/fuzz/fuzz_$$name tests/fuzz/corpus/$$name \
	    build/fuzz/work/$$name -max_total_time=$(FUZZ_SECONDS) || status=1; \
	done; exit $$status

bench: build
	@scripts/bench.sh $(SIM) $(ELF) $(ENGINE_BENCH)

# Ten thousand random purchases over the cores (SOAK_PURCHASES for more, SOAK_SHARD=K/N for
# a CI matrix's slice), every ticket checked; failed sessions' recordings go to build/soak;
# the firmware's worst stack depths and interrupt timing are printed and written to
# build/soak-report.txt.
SOAK_PURCHASES ?= 10000
SOAK_SHARD ?= 1/1
soak: build
	@$(SIM) soak --purchases $(SOAK_PURCHASES) --shard $(SOAK_SHARD) -j $(JOBS) --recordings build/soak \
	  --report build/soak-report.txt

# The firmware's line coverage over the system tests and the scenarios, as HTML in
# build/coverage (index.html); a report, no threshold.
coverage: build
	@scripts/coverage.sh $(SIM) $(HOST)/tests/system/system_tests build/coverage $(JOBS)

lint: build
	@scripts/lint.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
