# Entry points. `make run` starts the terminal on the virtual board; `make test` runs every test.
.PHONY: all deps build build-host build-target run test bench lint format clean

MAKEFLAGS += --no-print-directory
HOST := build/host
TARGET := build/target
SIM := $(HOST)/sim/s3cev40-sim
ELF := $(TARGET)/fruta.elf
ENGINE_BENCH := $(HOST)/tools/engine-bench

all: build

deps:
	@scripts/deps.sh

build-target: deps
	@cmake --preset target >/dev/null
	@cmake --build --preset target

build-host: deps
	@cmake --preset host >/dev/null
	@cmake --build --preset host

build: build-target build-host

run: build
	@scripts/run.sh $(SIM) $(ELF)

test: build
	@ctest --preset host

bench: build
	@scripts/bench.sh $(SIM) $(ELF) $(ENGINE_BENCH)

lint: build
	@scripts/lint.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
