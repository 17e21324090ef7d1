// The diagnostics self-test (run_diagnostics): a fixed series of checks of the user's
// configuration along the same paths the real work takes (the configured provider with
// its stored key and one real embedding, the vector store on disk, every site's password,
// WordPress login and companion plugin). A problem found by a check is that check's
// "fail" or "skip", never the command's failure. Checks run one after another on the
// calling thread; no check message or log line holds a secret. Nothing is stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/factory.h"
#include "app_handle.h"
#include "dispatch.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"

namespace tavrin::commands {

struct DiagnosticCheck {
  std::string name;
  std::string status;  // "pass", "fail" or "skip"
  std::string message;
  std::uint64_t duration_ms = 0;
};
json::OrderedJson to_json(const DiagnosticCheck& check);

struct DiagnosticsResult {
  std::vector<DiagnosticCheck> checks;  // in the order they ran
  std::uint32_t passed = 0;
  std::uint32_t failed = 0;
  std::uint32_t skipped = 0;
};
json::OrderedJson to_json(const DiagnosticsResult& result);

// `text` with its first character replaced by its full Unicode upper-case mapping:
// "openai" gives "Openai".
std::string capitalize(std::string_view text);

// Runs the checks: "AI Provider" (only for a stored word that names no provider), "AI
// API Key", "Embedding", "Voyage API Key" (Anthropic) or "Ollama Server" (Ollama),
// "Vector Store" (opened without being created), then either "WordPress" alone (no
// sites) or "WordPress: {name}" for every site (newest first) followed by "Tavrin
// Helper: {name}" for every site. Errors, only when "ai_provider" or the site list
// cannot be read: "Database error: {}".
Result<DiagnosticsResult> run_diagnostics(AppState& state, AppHandle& app, const ai::ProviderEndpoints& endpoints = {});

// `endpoints` is where the provider checks reach the providers (tests point them at fakes).
void register_diagnostics_commands(CommandRegistry& registry, ai::ProviderEndpoints endpoints = {});

}  // namespace tavrin::commands
