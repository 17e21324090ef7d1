// The application entry: start-up in its fixed order, then the desktop shell's loop.
#pragma once

namespace tavrin {

// Runs the application; returns the process exit status.
int run(int argc, char** argv);

}  // namespace tavrin
