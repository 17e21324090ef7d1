#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane_bench {

namespace {

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to and without the next '\n' (one byte at a time: the lines are short and
// nothing after them may be consumed). False at the end of the input.
bool read_line(int fd, std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

bool read_exactly(int fd, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A reply on the wire: "ok <length>" or "error <length>", a newline, the text.
std::string framed(const char* kind, const std::string& text) {
  return std::string(kind) + " " + std::to_string(text.size()) + "\n" + text;
}

[[noreturn]] void serve_requests(int in, int out, const std::function<std::string(const std::string&)>& serve) {
  int status = 0;
  for (std::string request; read_line(in, request);) {
    try {
      if (!write_all(out, framed("ok", serve(request)))) break;
    } catch (const std::exception& e) {
      write_all(out, framed("error", e.what()));
      status = 1;
      break;
    }
  }
  ::close(in);
  ::close(out);
  std::fflush(nullptr);
  ::_exit(status);
}

// The parent's ends of the pipes of every live session. A new child closes them, so that
// a session's child sees the end of its input as soon as the parent closes its end.
std::vector<int>& parent_ends() {
  static std::vector<int> fds;
  return fds;
}

void forget_parent_end(int fd) {
  auto& fds = parent_ends();
  fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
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

ChildSession::ChildSession(const std::function<std::string(const std::string&)>& serve) {
  int requests[2];
  int replies[2];
  if (::pipe(requests) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (::pipe(replies) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    ::close(requests[0]);
    ::close(requests[1]);
    return;
  }
  // A request to a child that has died fails as an error instead of ending this process.
  std::signal(SIGPIPE, SIG_IGN);
  // Memory the parent has freed goes back to the system, so that a child cannot reuse
  // pages that are already resident and look smaller than it is.
  ::malloc_trim(0);
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    for (int fd : {requests[0], requests[1], replies[0], replies[1]}) ::close(fd);
    return;
  }
  if (pid_ == 0) {
    ::close(requests[1]);
    ::close(replies[0]);
    for (int fd : parent_ends()) ::close(fd);
    serve_requests(requests[0], replies[1], serve);
  }
  ::close(requests[0]);
  ::close(replies[1]);
  to_child_ = requests[1];
  from_child_ = replies[0];
  parent_ends().push_back(to_child_);
  parent_ends().push_back(from_child_);
}

ChildSession::~ChildSession() { end(); }

ChildOutcome ChildSession::ask(const std::string& request) {
  ChildOutcome outcome;
  std::string head;
  if (error_.empty()) {
    if (!write_all(to_child_, request + "\n") || !read_line(from_child_, head)) end();
  }
  if (!error_.empty()) {
    outcome.error = error_;
    return outcome;
  }
  const auto space = head.find(' ');
  std::string kind = head.substr(0, space);
  std::string text;
  std::size_t size = 0;
  try {
    size = std::stoul(head.substr(space + 1));
  } catch (const std::exception&) {
    kind.clear();
  }
  if ((kind != "ok" && kind != "error") || !read_exactly(from_child_, size, text)) {
    error_ = "unreadable reply from the child";
    end();
  } else if (kind == "error") {
    error_ = text;
    end();
  }
  if (!error_.empty()) {
    outcome.error = error_;
    return outcome;
  }
  outcome.ok = true;
  outcome.text = std::move(text);
  return outcome;
}

// Closes the child's input (it ends when it reads the end) and waits for it; a child that
// did not end cleanly leaves its reason in `error_`.
void ChildSession::end() {
  for (int* fd : {&to_child_, &from_child_}) {
    if (*fd < 0) continue;
    forget_parent_end(*fd);
    ::close(*fd);
    *fd = -1;
  }
  if (pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFSIGNALED(status)) {
    error_ = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
             ::strsignal(WTERMSIG(status)) + ")";
  } else if (error_.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    error_ = "child ended with status " + std::to_string(WEXITSTATUS(status));
  } else if (error_.empty()) {
    error_ = "the child has ended";
  }
}

ChildOutcome run_in_child(const std::function<std::string()>& body) {
  ChildSession session([&](const std::string&) { return body(); });
  return session.ask("run");
}

void reset_peak_memory() {
  // "5" resets the peak resident size (VmHWM) to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
}

double resident_bytes() { return status_bytes("VmRSS:"); }
double peak_resident_bytes() { return status_bytes("VmHWM:"); }

}  // namespace corvane_bench
