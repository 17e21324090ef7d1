/*
 * Keeps the start-up command line and program path in one heap record behind a mutex, and replaces
 * the process image from them on restart. `save_arguments` fills the record, and
 * `set_before_restart` adds the prepare hook. `restart_process` copies the record under the lock,
 * runs the hook, marks inherited descriptors close-on-exec and calls execv.
 */
#include "shell/process_control.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logging.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::process";

// Never freed: read at exit time, possibly while static destructors run.
struct SavedStart {
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> executable;
  std::function<void()> before_restart;
};

std::mutex g_mutex;
SavedStart* g_start = nullptr;

// The caller must hold g_mutex. The record is created on first use, so set_before_restart works
// even before save_arguments.
SavedStart& saved_locked() {
  if (!g_start) g_start = new SavedStart();
  return *g_start;
}

std::optional<std::filesystem::path> resolve_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A file already unlinked before the start shows as "<path> (deleted)": nothing to restart.
  if (ec || !path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace

void save_arguments(int argc, char** argv) {
  // Resolved before taking the lock, so the filesystem calls never run under it.
  auto executable = resolve_executable();
  std::lock_guard lock(g_mutex);
  auto& saved = saved_locked();
  saved.arguments.assign(argv, argv + argc);
  saved.executable = std::move(executable);
  if (!saved.executable) logging::warn(kTarget, "Cannot resolve the running program's file; restart is unavailable");
}

std::optional<std::filesystem::path> running_executable() {
  std::lock_guard lock(g_mutex);
  return g_start ? g_start->executable : std::nullopt;
}

void set_before_restart(std::function<void()> prepare) {
  std::lock_guard lock(g_mutex);
  saved_locked().before_restart = std::move(prepare);
}

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // std::_Exit skips atexit handlers and static destructors, which is why the streams are flushed
  // by hand first.
  std::_Exit(code);
}

Result<void> restart_process() {
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> executable;
  std::function<void()> before_restart;
  {
    std::lock_guard lock(g_mutex);
    if (g_start) {
      arguments = g_start->arguments;
      executable = g_start->executable;
      before_restart = g_start->before_restart;
    }
  }
  if (!executable) {
    logging::error(kTarget, "Failed to restart: the program's file is unknown");
    return tl::unexpected(std::string("Failed to restart: the program's file is unknown"));
  }
  // With no saved arguments (argc 0), the new image still gets its own path as argv[0].
  if (arguments.empty()) arguments.push_back(executable->string());
  std::vector<char*> argv;
  // The pointers aim into `arguments`, which stays alive up to execv; execv does not return on
  // success.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  logging::info(kTarget, "Restarting the application");
  if (before_restart) before_restart();
  std::fflush(stdout);
  std::fflush(stderr);
  // The new image must not inherit the window system's or the web engine's descriptors.
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execv(executable->c_str(), argv.data());
  // Read right after execv, before logging can change errno.
  std::string reason = std::strerror(errno);
  logging::error(kTarget, "Failed to restart: {}", reason);
  return tl::unexpected("Failed to restart: " + reason);
}

}  // namespace tavrin::shell
