// Ending and restarting the process. Restarting replaces the process image with the
// program file found at start-up and the arguments it was started with; the process keeps
// its id. The file is named by the path resolved at start-up, never by /proc/self/exe,
// which keeps naming the old file after an update has renamed a new one over it. Nothing
// of the application's own shuts down first: running jobs stay "running" and the next
// start marks them interrupted. Safe to call from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "error.h"

namespace tavrin::shell {

// Remembers the command line and resolves the running program's file for
// `restart_process` and the updater; called once at start-up, before anything may change
// argv or replace the file.
void save_arguments(int argc, char** argv);

// The program file resolved by `save_arguments`, nullopt before it ran or when the file
// could not be resolved.
std::optional<std::filesystem::path> running_executable();

// Work that must happen right before the image is replaced (giving up the desktop
// session's name, say). Replaces an earlier one.
void set_before_restart(std::function<void()> prepare);

// Flushes the standard streams and ends the process with `code`.
[[noreturn]] void exit_process(int code);

// Starts the program again in this process. Returns only on failure, with its reason.
Result<void> restart_process();

}  // namespace tavrin::shell
