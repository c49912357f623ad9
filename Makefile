# The two commands of a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WARNINGS_AS_ERRORS=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Tonvia reads its button pictures from data/, relative to where it runs.
run: build
	./$(BUILD)/app/tonvia

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

bench: build
	scripts/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD)
