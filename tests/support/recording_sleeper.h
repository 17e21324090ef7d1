// A sleeper for `with_retry_timeout` that records each wait instead of waiting, so retry
// tests run without real delays. Not thread-safe: one retrying call at a time.
#pragma once

#include <chrono>
#include <vector>

#include "utils/retry.h"

namespace tavrin::testing {

struct RecordingSleeper {
  std::vector<std::chrono::milliseconds> waits;

  utils::Sleeper sleeper() {
    return [this](std::chrono::milliseconds delay) { waits.push_back(delay); };
  }
};

}  // namespace tavrin::testing
