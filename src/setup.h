// The application setup step: runs once on the main thread before any command is
// dispatched. It takes the data directory's instance lock, opens `tavrin.db` there (running
// pending migrations) and builds the one `AppState`.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app_handle.h"
#include "error.h"
#include "jobs.h"

namespace tavrin {

// An exclusive lock on "tavrin.lock" in the data directory, held while the object lives:
// a second instance on the same data directory must not touch the first one's jobs.
class InstanceLock {
 public:
  static Result<InstanceLock> acquire(const std::filesystem::path& data_dir);
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

struct SetupResult {
  std::shared_ptr<AppState> state;
  std::shared_ptr<InstanceLock> lock;
};

// Errors are the fatal start-up messages: "Failed to get app data dir", "Failed to create
// app data dir: {}", "Failed to initialize database: {}" and the instance-lock refusal.
Result<SetupResult> setup_application(const AppHandle& app);

// Rust-style debug quoting of a path for the log: double quotes, backslash escapes.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace tavrin
