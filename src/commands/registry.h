// The full table of commands the interface can invoke.
#pragma once

#include "dispatch.h"

namespace tavrin::commands {

// Builds the registry with every command group's handlers.
CommandRegistry build_command_registry();

}  // namespace tavrin::commands
