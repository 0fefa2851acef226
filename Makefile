# Quorvel: the two commands that matter are `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
CMAKE_FLAGS ?=

.PHONY: all deps build test test-fast test-asan test-tsan test-package package bench fuzz soak soak-asan run screenshots clean format

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the normal build (the soak run among them), then AddressSanitizer +
# UndefinedBehaviorSanitizer (without the soak run: `make soak-asan` is that one), then
# ThreadSanitizer on the tests that run threads (the serial reader and the message loop),
# then the Debian package made from the normal build and checked.
test: test-fast test-asan test-tsan test-package

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS) -LE 'gui|soak'

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON -DQUORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target platform_test serial_test packets_pty_test modsim_e2e_test quorvel-modsim demo_module_test
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 scripts/run-tsan ctest --test-dir $(TSAN_BUILD) --output-on-failure --no-tests=error -L threads

# The Debian package of the normal build: $(BUILD)/quorvel_VERSION_ARCH.deb.
package: build
	cmake --build $(BUILD) --target package

# The package's fields, files, programs, desktop entry, icons and manual pages.
test-package: package
	scripts/check-package $(BUILD)

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b --benchmark_counters_tabular=true || exit 1; done

# libFuzzer targets (clang), every one the fuzz build lists, FUZZ_SECONDS each, one at a
# time. Each keeps its working corpus in the build folder and also starts from its seed
# folders (fuzz/seeds/NAME, fixtures, generated seeds).
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quorvel_fuzzers
	@while read -r name seeds; do \
	  corpus=$(FUZZ_BUILD)/corpus/$$name; mkdir -p $$corpus; \
	  dirs=; for d in $$seeds; do if [ -d $$d ]; then dirs="$$dirs $$d"; fi; done; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/bin/$$name -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$corpus $$dirs </dev/null || exit 1; \
	done < $(FUZZ_BUILD)/fuzz/targets.txt

# The soak run: 500 captures in continuous capture with faults, then checks of the counts,
# the idle state and the memory (see tests/soak/soak_capture.cpp). soak-asan runs it
# under AddressSanitizer and UndefinedBehaviorSanitizer.
soak: build
	$(BUILD)/bin/quorvel-soak

soak-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target quorvel-soak
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(ASAN_BUILD)/bin/quorvel-soak

# The desktop program on the built-in simulated module.
run: build
	$(BUILD)/bin/quorvel --demo

# Screenshots of the main window and every page, rendered off-screen.
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/quorvel --demo --screenshot docs/screenshots

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
