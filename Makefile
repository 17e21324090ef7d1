# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test install uninstall package test-engine-asan test-engine-tsan clean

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

# The desktop application for the current user (or under any PREFIX): the executable, its
# menu entry, icons and AppStream metainfo. `make uninstall` removes what the last
# `make install` from this build directory put there. (cmake --install rewrites
# install_manifest.txt on every run, the tests' installs too, so the list is kept apart.)
PREFIX ?= $(HOME)/.local
INSTALLED_LIST = $(BUILD_DIR)/installed-files.txt

install: build
	@cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@cp $(BUILD_DIR)/install_manifest.txt $(INSTALLED_LIST)

uninstall:
	@test -f $(INSTALLED_LIST) || { echo "nothing was installed from $(BUILD_DIR)"; exit 1; }
	@xargs -d '\n' rm -fv < $(INSTALLED_LIST)
	@rm -f $(INSTALLED_LIST)

# A Debian package of the same files under /usr, in $(BUILD_DIR): tavrin_<version>_<arch>.deb.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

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
