// Runs one measurement in a forked child process, so that each engine's memory is its
// own and nothing it allocates or leaves behind reaches the next engine. The child sends
// its findings back as text. Also the memory figures a process reads about itself.
#pragma once

#include <functional>
#include <string>

namespace corvane_bench {

struct ChildOutcome {
  bool ok = false;
  std::string text;   // what the body returned
  std::string error;  // why the child failed (exception text, signal, exit status)
};

// Runs `body` in a child and returns its text. An exception in the body, a crash or a
// non-zero exit is a failed outcome; the parent goes on.
ChildOutcome run_in_child(const std::function<std::string()>& body);

// Resets the process's peak resident size to its current size.
void reset_peak_memory();
// The current and the peak resident size, in bytes (0 if unknown).
double resident_bytes();
double peak_resident_bytes();

}  // namespace corvane_bench
