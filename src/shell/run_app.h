// The desktop shell's entry: setup step, window, command bridge and the GTK main loop.
#pragma once

#include "dispatch.h"
#include "lib.h"

namespace tavrin::shell {

// When another instance runs in this desktop session, asks it to present its window and
// ends with status 0 before `setup` touches the data directory. Otherwise runs `setup` on
// the main thread (a failure stops the process with its message, exit status 101, before
// any window exists), then opens the window "main" with the embedded interface and serves
// the interface's commands through `registry` until the window closes or the interface
// ends the process. Does not return while the application runs.
int run_app(int argc, char** argv, const CommandRegistry& registry, const SetupFn& setup);

}  // namespace tavrin::shell
