/*
 * Turns events into JSON lines on stderr, takes the version from the build configuration and ends
 * the process through std::exit.
 */
#include "cli_app_handle.h"

#include <cstdio>
#include <cstdlib>

#include "build_config.h"

namespace tavrin::cli {

void CliAppHandle::emit(std::string_view event, const json::OrderedJson& payload) {
  json::OrderedJson line{{"event", event}, {"payload", payload}};
  auto text = json::dump(line) + "\n";
  // The line is built before locking, so the mutex guards only the write and flush, keeping
  // concurrent events whole.
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string CliAppHandle::version() const { return std::string(build::kVersion); }

void CliAppHandle::exit(int code) { std::exit(code); }

void CliAppHandle::restart() {
  // A one-shot tool has nothing to restart.
}

}  // namespace tavrin::cli
