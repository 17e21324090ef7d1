# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test test-engine-asan test-engine-tsan clean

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

# The vector engine's tests under AddressSanitizer, in a build directory of their own
# (damaged and hostile index files must never cause an out-of-bounds access).
ASAN_BUILD_DIR ?= build-asan

test-engine-asan: setup
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DTAVRIN_SANITIZE=address -DTAVRIN_BUILD_SHELL=OFF \
		-DTAVRIN_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) --target engine_tests
	@ctest --test-dir $(ASAN_BUILD_DIR) -L engine --output-on-failure -j$$(nproc)

# The same tests under ThreadSanitizer: concurrent searches, upserts and database
# changes must show no data race.
TSAN_BUILD_DIR ?= build-tsan

test-engine-tsan: setup
	@cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DTAVRIN_SANITIZE=thread -DTAVRIN_BUILD_SHELL=OFF \
		-DTAVRIN_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) --target engine_tests
	@TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD_DIR) -L engine --output-on-failure -j$$(nproc)

clean:
	rm -rf $(BUILD_DIR)
