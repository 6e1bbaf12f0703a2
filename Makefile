# Quick start: `make run` starts the program against the local maker service,
# `make test` builds everything and runs every suite, `make package` builds the
# Debian package. All install what is missing.
BUILD := build
# SERVICE_ORIGIN=<origin> builds against another maker service than the
# default of CMakeLists.txt.

# The host's unit, net and store tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer (with the fuzz targets), and under
# ThreadSanitizer. Under ThreadSanitizer the net tests leave out races inside
# GLib's own hand-overs (see tests/net/thread-sanitizer.supp) and the sixteen
# 64 MiB bodies, which take minutes in its shadow memory; the smaller
# concurrent calls cross the same threads.
ASAN := build-asan
TSAN := build-tsan
SANITIZED := host_unit_tests net_tests store_unit_tests export_unit_tests mail_tests
THREAD_SANITIZED := $(SANITIZED)
TSAN_RUN_OPTIONS := halt_on_error=1:second_deadlock_stack=1
FUZZ_SECONDS ?= 300

.PHONY: setup build sanitized run test fuzz bench package service clean

setup:
	@tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(SERVICE_ORIGIN),-DTOVRELLO_SERVICE_ORIGIN=$(SERVICE_ORIGIN))
	cmake --build $(BUILD)

# Clang from Debian; reports stop the test at the first error.
sanitized: setup
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTOVRELLO_SANITIZE=address,undefined -DTOVRELLO_FUZZ=ON
	cmake --build $(ASAN) --target $(SANITIZED) fuzzers
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTOVRELLO_SANITIZE=thread
	cmake --build $(TSAN) --target $(THREAD_SANITIZED)

service: build
	service/start.sh $(BUILD)

run: service
	$(BUILD)/src/tovrello

# The C++ keeps the house format (.clang-format). Under AddressSanitizer the
# tests run two at a time: the fuzzers, most of that stage, each run for a
# fixed time.
test: build sanitized
	clang-format-14 --dry-run --Werror $$(git ls-files '*.cpp' '*.hpp')
	npx vitest run
	ctest --test-dir $(BUILD) --output-on-failure
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN) -j2 --output-on-failure -E '^(e2e/|package$$)|_NOT_BUILT$$'
	TSAN_OPTIONS=$(TSAN_RUN_OPTIONS) $(TSAN)/tests/host/host_unit_tests
	TSAN_OPTIONS=$(TSAN_RUN_OPTIONS) $(TSAN)/tests/store/store_unit_tests
	TSAN_OPTIONS=$(TSAN_RUN_OPTIONS) $(TSAN)/tests/export/export_unit_tests
	TSAN_OPTIONS=$(TSAN_RUN_OPTIONS) tests/mail/private-dns $(TSAN)/tests/mail/mail_tests
	TSAN_OPTIONS=$(TSAN_RUN_OPTIONS):suppressions=$(CURDIR)/tests/net/thread-sanitizer.supp \
	  $(TSAN)/tests/net/net_tests --gtest_filter=-HttpGet.SixteenLargeBodiesAtOnceAllSettle

# Every fuzz target for FUZZ_SECONDS (default 300) each.
fuzz: sanitized
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(ASAN) --output-on-failure -L fuzz --timeout $$(($(FUZZ_SECONDS) + 120))

bench: build
	bench/run.sh $(BUILD)

package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN)
