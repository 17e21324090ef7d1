// The full table of commands the interface can invoke.
#pragma once

#include "ai/factory.h"
#include "dispatch.h"
#include "error.h"

namespace tavrin::commands {

// Builds the registry with every command group's handlers; the AI commands reach the
// providers at `endpoints`.
CommandRegistry build_command_registry(const ai::ProviderEndpoints& endpoints = {});

// The registry of the executable and tavrin-cli: the provider addresses are the public
// ones unless the environment overrides them (ai/endpoint_overrides.h); each override is
// logged. Error: the text naming a variable whose value is refused.
Result<CommandRegistry> build_command_registry_from_environment();

}  // namespace tavrin::commands
