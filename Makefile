# The two commands of a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

SANITIZE_BUILD ?= build-sanitize
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-suppressions.txt:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  CXXFLAGS=-fsanitize=address,undefined LDFLAGS=-fsanitize=address,undefined

.PHONY: deps configure build run test sanitize bench docs clean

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

# The whole suite built with GCC's AddressSanitizer and UndefinedBehaviorSanitizer
# in its own build folder, leaks checked. Leaks of system libraries reached
# through SDL are suppressed by tests/lsan-suppressions.txt. Tests labelled
# plain-only (the real-display and consumer tests, see where they are added)
# run in `make test` alone; the benchmarks are not built.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WARNINGS_AS_ERRORS=ON \
	  -DVELKOR_SANITIZE=ON -DVELKOR_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure -LE plain-only

bench: build
	scripts/run-benchmarks $(BUILD)

# The HTML reference of Velkor.h in $(BUILD)/docs/html; undocumented names fail it.
docs: deps
	scripts/check-docs $(BUILD)/docs

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
