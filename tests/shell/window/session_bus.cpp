/*
 * Runs dbus-daemon as a forked session bus whose socket sits in the given directory, reads back
 * the address and process id it prints, and on destruction signals it and waits for it to
 * disappear.
 */
#include "session_bus.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace tavrin::testing {

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& dir) {
  auto socket = dir / "session-bus";
  auto started = run_process({"/usr/bin/dbus-daemon", "--session", "--fork", "--nopidfile",
                              "--address=unix:path=" + socket.string(), "--print-address=1", "--print-pid=1"});
  std::istringstream lines(started.out);
  std::string pid;
  std::getline(lines, address_);
  std::getline(lines, pid);
  EXPECT_EQ(started.exit_code, 0) << started.err;
  EXPECT_FALSE(address_.empty()) << started.out << started.err;
  // With no pid line, pid_ stays -1 and the destructor skips the whole shutdown.
  if (!pid.empty()) pid_ = static_cast<pid_t>(std::stol(pid));
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Not our child (it forked away): wait until the id is gone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (kill(pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Signal 0 only probes whether the id still exists; a daemon still alive after the five-second
  // poll is killed outright.
  if (kill(pid_, 0) == 0) kill(pid_, SIGKILL);
}

}  // namespace tavrin::testing
