// Provider addresses taken from the environment at start-up, for a local gateway or proxy
// in front of a provider, and for the fake servers the window tests run:
//   TAVRIN_OPENAI_BASE_URL     OpenAI (default https://api.openai.com)
//   TAVRIN_ANTHROPIC_BASE_URL  Anthropic (default https://api.anthropic.com)
//   TAVRIN_VOYAGE_BASE_URL     Voyage AI, Anthropic's embeddings (default https://api.voyageai.com)
//   TAVRIN_GEMINI_BASE_URL     Gemini (default https://generativelanguage.googleapis.com)
//   TAVRIN_OLLAMA_BASE_URL     Ollama (default http://127.0.0.1:11434)
// Only the executable and tavrin-cli read them, once, before any command runs; no command
// can change them, so the page cannot send a key elsewhere. Pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/factory.h"
#include "error.h"

namespace tavrin::ai {

// One override that was applied: the variable's name and the address it gave.
struct EndpointOverride {
  std::string variable;
  std::string address;
};

struct ConfiguredEndpoints {
  ProviderEndpoints endpoints;
  std::vector<EndpointOverride> overrides;  // in the order of the list above
};

// Reads a variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The public addresses, each replaced by its variable when that is set and not empty. A
// value must be an absolute http:// or https:// address with a host and without user
// name, password, query or fragment (a path is kept: gateways often serve a provider under
// one); trailing "/" are dropped, since the providers append their paths. Error, naming
// the variable but not repeating its value: "{variable} must be an http:// or https://
// address with a host and without user name, password, query or fragment".
Result<ConfiguredEndpoints> endpoints_from_environment(const EnvironmentLookup& lookup);
// The same from the process's environment.
Result<ConfiguredEndpoints> endpoints_from_environment();

}  // namespace tavrin::ai
