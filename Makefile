# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@$(BUILD_DIR)/app/tavrin

test: build
	@scripts/with-test-services ctest --test-dir $(BUILD_DIR) --output-on-failure -j$$(nproc)

clean:
	rm -rf $(BUILD_DIR)
