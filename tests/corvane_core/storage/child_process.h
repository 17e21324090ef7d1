// Crash simulation for the storage tests: run a body in a forked child and see how the
// child ended. A limit on the size of the files the child writes stops it at a chosen
// byte: the write that crosses the limit stores only the bytes below it, and the next
// write kills the child with SIGKILL, leaving a torn record exactly as a crash would.
// (Header-only: the test programs are built from their *_test.cpp files alone.)
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace corvane_core::storage::testing {

struct ChildEnd {
  bool killed = false;  // by a signal
  int signal = 0;
  int exit_code = -1;

  std::string describe() const {
    return killed ? "killed by signal " + std::to_string(signal) : "exited with " + std::to_string(exit_code);
  }
};

// Starts `body` in a forked child that exits with its return value (never returning into
// the test); the child's id, or -1 when no child could be made. Checks inside the body
// report through that value: 0 means all held.
inline pid_t start_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // _exit: the parent's destructors and exit handlers (its temporary directories) must
  // not run in the child.
  if (child == 0) ::_exit(body());
  return child;
}

// Waits for a child of `start_child` to end.
inline ChildEnd wait_for_child(pid_t child) {
  if (child < 0) return {};
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  ChildEnd end;
  if (WIFSIGNALED(status)) {
    end.killed = true;
    end.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    end.exit_code = WEXITSTATUS(status);
  }
  return end;
}

// Runs `body` in a forked child (see `start_child`) and waits for it.
inline ChildEnd run_in_child(const std::function<int()>& body) { return wait_for_child(start_child(body)); }

namespace detail {

inline void raise_kill(int) { ::raise(SIGKILL); }

inline void limit_file_size(std::uint64_t limit, void (*on_exceed)(int)) {
  struct sigaction action {};
  action.sa_handler = on_exceed;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGXFSZ, &action, nullptr) != 0) ::_exit(90);
  struct rlimit current {};
  if (::getrlimit(RLIMIT_FSIZE, &current) != 0) ::_exit(91);
  const struct rlimit lowered {static_cast<rlim_t>(limit), current.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) ::_exit(92);
}

}  // namespace detail

// In the child: once a write would put a file past `limit` bytes, the child is killed
// with SIGKILL (the bytes below the limit are written first).
inline void kill_at_file_size(std::uint64_t limit) { detail::limit_file_size(limit, detail::raise_kill); }

// In the child: writes and allocations past `limit` bytes fail with EFBIG, as on a full disk.
inline void fail_past_file_size(std::uint64_t limit) { detail::limit_file_size(limit, SIG_IGN); }

}  // namespace corvane_core::storage::testing
