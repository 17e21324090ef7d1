#include "shell/process_control.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "logging.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::process";

std::mutex g_mutex;
std::vector<std::string>* g_arguments = nullptr;  // never freed: read at exit time

}  // namespace

void save_arguments(int argc, char** argv) {
  std::lock_guard lock(g_mutex);
  auto* arguments = new std::vector<std::string>();
  for (int i = 0; i < argc; ++i) arguments->emplace_back(argv[i]);
  g_arguments = arguments;
}

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

Result<void> restart_process() {
  std::vector<std::string> arguments;
  {
    std::lock_guard lock(g_mutex);
    if (g_arguments) arguments = *g_arguments;
  }
  if (arguments.empty()) arguments.emplace_back("tavrin");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  logging::info(kTarget, "Restarting the application");
  std::fflush(stdout);
  std::fflush(stderr);
  // The new image must not inherit the window system's or the web engine's descriptors.
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execv("/proc/self/exe", argv.data());
  std::string reason = std::strerror(errno);
  logging::error(kTarget, "Failed to restart: {}", reason);
  return tl::unexpected("Failed to restart: " + reason);
}

}  // namespace tavrin::shell
