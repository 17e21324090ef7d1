// The application entry: start-up in its fixed order, then the desktop shell's loop.
#pragma once

#include <functional>

#include "app_handle.h"
#include "dispatch.h"
#include "error.h"

namespace tavrin {

// The setup step as the shell runs it: once, on the main thread, before the window exists
// and before any command is dispatched. It fills `context.state`; a failure is fatal.
using SetupFn = std::function<Result<void>(AppHandle& app, CommandContext& context)>;

// The desktop shell: runs `setup`, opens the window and dispatches the interface's
// commands through `registry` until the application ends. Returns the exit status.
using ShellEntry = int (*)(int argc, char** argv, const CommandRegistry& registry, const SetupFn& setup);

// Installs logging, announces the start and hands the command table and the setup step to
// the shell. The shell lives in its own library (it needs the window system), so the
// executable passes it in: `return tavrin::run(argc, argv, tavrin::shell::run_app);`.
int run(int argc, char** argv, ShellEntry shell);

}  // namespace tavrin
