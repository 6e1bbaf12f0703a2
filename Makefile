# Quick start: `make run` starts the program against the local maker service,
# `make test` builds everything and runs every suite, `make package` builds the
# Debian package. All install what is missing.
BUILD := build
# SERVICE_ORIGIN=<origin> builds against another maker service than the
# default of CMakeLists.txt.

.PHONY: setup build run test bench package service clean

setup:
	@tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(SERVICE_ORIGIN),-DTOVRELLO_SERVICE_ORIGIN=$(SERVICE_ORIGIN))
	cmake --build $(BUILD)

service: build
	service/start.sh $(BUILD)

run: service
	$(BUILD)/src/tovrello

test: build
	npx vitest run
	ctest --test-dir $(BUILD) --output-on-failure

bench: build
	bench/run.sh $(BUILD)

package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
