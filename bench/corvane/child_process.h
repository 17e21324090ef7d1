// Runs measurements in forked child processes, so that each engine's memory is its own
// and nothing it allocates or leaves behind reaches the next engine. A child answers
// requests with text; several children can live side by side, so that their engines take
// turns on the same machine load. Also the memory figures a process reads about itself.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace corvane_bench {

struct ChildOutcome {
  bool ok = false;
  std::string text;   // the child's reply
  std::string error;  // why the child failed (exception text, signal, exit status)
};

// A child process that answers requests one at a time: `serve` runs in the child for
// each request and returns its reply. An exception in `serve` fails that request and ends
// the child; so do a crash and a non-zero exit. The session ends the child when it goes.
// Not for use from several threads.
class ChildSession {
 public:
  explicit ChildSession(const std::function<std::string(const std::string& request)>& serve);
  ~ChildSession();
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;

  // The reply to `request` (one line); a failed outcome once the child has failed.
  ChildOutcome ask(const std::string& request);

 private:
  void end();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string error_;  // set once the child failed or could not start
};

// Runs `body` in a child and returns its text: a session with one request.
ChildOutcome run_in_child(const std::function<std::string()>& body);

// Resets the process's peak resident size to its current size.
void reset_peak_memory();
// The current and the peak resident size, in bytes (0 if unknown).
double resident_bytes();
double peak_resident_bytes();

}  // namespace corvane_bench
