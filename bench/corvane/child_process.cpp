#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane_bench {

namespace {

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

double status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == field) {
      double kib = 0;
      in >> kib;
      return kib * 1024.0;
    }
    std::getline(in, key);
  }
  return 0.0;
}

}  // namespace

ChildOutcome run_in_child(const std::function<std::string()>& body) {
  ChildOutcome outcome;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    outcome.error = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  // Memory the parent has freed goes back to the system, so that a child cannot reuse
  // pages that are already resident and look smaller than it is.
  ::malloc_trim(0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.error = std::string("fork: ") + std::strerror(errno);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    int status = 0;
    try {
      write_all(pipe_fds[1], "ok\n" + body());
    } catch (const std::exception& e) {
      write_all(pipe_fds[1], std::string("error\n") + e.what());
      status = 1;
    }
    ::close(pipe_fds[1]);
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto newline = text.find('\n');
  const std::string head = text.substr(0, newline);
  const std::string rest = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  if (WIFSIGNALED(status)) {
    outcome.error = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                    ::strsignal(WTERMSIG(status)) + ")";
  } else if (head == "error") {
    outcome.error = rest;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || head != "ok") {
    outcome.error = "child ended with status " + std::to_string(WEXITSTATUS(status));
  } else {
    outcome.ok = true;
    outcome.text = rest;
  }
  return outcome;
}

void reset_peak_memory() {
  // "5" resets the peak resident size (VmHWM) to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
}

double resident_bytes() { return status_bytes("VmRSS:"); }
double peak_resident_bytes() { return status_bytes("VmHWM:"); }

}  // namespace corvane_bench
