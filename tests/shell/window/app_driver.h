// Drives the real executable on the test display through its automation socket: starts it
// with a private data directory, waits until its page has loaded, runs scripts in the page,
// emits events from the native side and takes snapshots. The process is killed when the
// driver goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class AppDriver {
 public:
  // The display the window tests use (from scripts/services/display.sh); empty when absent.
  static std::string test_display();

  AppDriver();
  ~AppDriver();
  AppDriver(const AppDriver&) = delete;
  AppDriver& operator=(const AppDriver&) = delete;

  const std::filesystem::path& dir() const { return temp_.path(); }
  // Extra or replaced environment variables for the process. Each driver runs the program
  // with its own directories and its own desktop identifier (TAVRIN_APPLICATION_ID).
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  const std::map<std::string, std::string>& env() const { return env_; }

  // Starts the executable with `arguments`.
  void start(const std::vector<std::string>& arguments = {});
  // Waits for the page to load and the shell to connect; false on time-out or exit.
  bool wait_connected(std::chrono::seconds timeout = std::chrono::seconds(90));
  // Waits for the process to end; its exit status, or nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::seconds timeout = std::chrono::seconds(30));

  // Runs an async function body in the page; {"ok", "value"|"error"}.
  json::Json eval(const std::string& script);
  // Like eval, but fails the test unless the script succeeded; its value.
  json::Json eval_ok(const std::string& script);
  json::Json request(json::Json request);

  pid_t pid() const { return pid_; }
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  bool reap(int options);

  TempDir temp_;
  std::map<std::string, std::string> env_;
  std::filesystem::path socket_path_;
  int listener_ = -1;
  int connection_ = -1;
  std::string buffer_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  int next_id_ = 1;
};

// Runs a shell command with DISPLAY set to the test display; its standard output.
std::string run_on_display(const std::string& command);

}  // namespace tavrin::testing
