// Ending and restarting the process. Restarting replaces the process image with the same
// executable and the arguments it was started with; the process keeps its id. Nothing of
// the application's own shuts down first: running jobs stay "running" and the next start
// marks them interrupted. Safe to call from any thread.
#pragma once

#include "error.h"

namespace tavrin::shell {

// Remembers the command line for `restart_process`; called once at start-up, before
// anything may change argv.
void save_arguments(int argc, char** argv);

// Flushes the standard streams and ends the process with `code`.
[[noreturn]] void exit_process(int code);

// Starts the program again in this process. Returns only on failure, with its reason.
Result<void> restart_process();

}  // namespace tavrin::shell
