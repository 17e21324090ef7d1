// Helpers to look at what the logger recorded during a test.
#pragma once

#include <string>
#include <vector>

#include "logging.h"

namespace tavrin::testing {

// Clears the buffer on construction; `entries()` then shows what was logged since.
class LogCapture {
 public:
  LogCapture() { logging::log_buffer().clear(); }
  std::vector<logging::LogEntry> entries() const { return logging::log_buffer().get_all(); }
  bool contains(std::string_view message) const;
  // Whether any entry's message contains `needle` anywhere.
  bool mentions(std::string_view needle) const;
};

}  // namespace tavrin::testing
