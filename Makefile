# make run   installs what is missing, builds and starts the program
# make test  installs what is missing, builds and runs every test suite
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset default; fi

build: configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j$(JOBS); \
	  echo "build time: $$(( $$(date +%s) - start ))s"

run: build
	./$(BUILD_DIR)/src/app/tavolen

test: build
	@start=$$(date +%s); status=0; \
	  ctest --test-dir $(BUILD_DIR) -j$(JOBS) --output-on-failure || status=$$?; \
	  echo "test time: $$(( $$(date +%s) - start ))s"; exit $$status

# Benchmarks are built optimised (-O2) in a folder of their own.
bench: deps
	@if [ ! -f build-bench/build.ninja ]; then cmake --preset bench; fi
	cmake --build build-bench -j$(JOBS)
	./build-bench/bench/bench_startup

clean:
	rm -rf $(BUILD_DIR) build-bench build-release
