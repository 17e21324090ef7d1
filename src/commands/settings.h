// Settings commands: the user's AI provider and models (get_ai_settings,
// save_ai_settings), the provider API keys (save_api_key, test_api_key), the models a
// provider offers (fetch_models), and plain settings rows by name (get_setting,
// set_setting).
//
// API keys live only in the keychain (SecretStore): no command returns one, logs one or
// puts one in an error text, and the plain-settings commands refuse the secrets' names.
// Handlers keep no state and may run concurrently on any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ai/factory.h"
#include "ai/model_catalogue.h"
#include "dispatch.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"

namespace tavrin::commands {

// What get_ai_settings answers.
struct AISettings {
  std::string provider;  // as stored; "openai" when unset
  std::optional<std::string> embedding_model;
  std::optional<std::string> chat_model;
  bool has_api_key = false;
};
json::OrderedJson to_json(const AISettings& settings);

struct ApiKeyTestResult {
  bool success = false;
  std::optional<std::string> error;
};
json::OrderedJson to_json(const ApiKeyTestResult& result);

// Where the providers are reached and how long a model listing may take. Production
// leaves the defaults; only tests (which build their own registry) point them at fakes.
struct SettingsOptions {
  ai::ProviderEndpoints endpoints;
  std::chrono::milliseconds model_list_timeout = ai::kModelListTimeout;
};

// The stored provider word and models. `has_api_key`: always for Ollama; for OpenAI and
// Gemini when their key is stored; for Anthropic when both its key and the Voyage AI key
// are (it cannot embed without the second); never for a word that names no provider.
// Error: "Database error: {}".
Result<AISettings> get_ai_settings(AppState& state);

// Stores the provider word as given. When it differs from the stored one, both models
// are written: each the given name, or the new provider's default model when none is
// given. Otherwise only the given models are written. The writes are one transaction.
// Answers a warning when sites hold embeddings that the new choice cannot be compared
// with: "Embedding dimensions changed ({} → {}). ..." or, at the same dimension,
// "Embedding model changed ({} → {}). ..."; otherwise none. Error: "Database error: {}"
// (the settings stay written when only the look at the sites failed).
Result<std::optional<std::string>> save_ai_settings(AppState& state, const std::string& provider,
                                                    const std::optional<std::string>& embedding_model,
                                                    const std::optional<std::string>& chat_model);

// Stores `api_key` in the keychain under "{provider}_api_key" (the word as given). Error:
// the secret store's text ("Keychain unavailable: {}", ...); nothing is stored then.
Result<void> save_api_key(AppState& state, const std::string& provider, const std::string& api_key);

// Sends one request with `api_key` and the provider's default models (Anthropic: a chat
// prompt; the others: the embedding of "test"; Ollama ignores the key) and reports how it
// went; never retries, never stores anything. A word that names no provider sends
// nothing: "Unknown provider: {}".
ApiKeyTestResult test_api_key(const std::string& provider, const std::string& api_key,
                              const ai::ProviderEndpoints& endpoints = {});

// One request with `api_key` through a provider of `type` built with its default models:
// Anthropic answers the chat prompt "Say 'ok'", the others embed "test" (Ollama ignores
// the key). Any reply counts as success; the error is the provider's text.
Result<void> send_key_test(ai::ProviderType type, std::string api_key, const ai::ProviderEndpoints& endpoints = {});

// The provider's models (see model_catalogue.h). Reads a key only for "openai" and
// "gemini" (the word compared exactly). Errors: the secret store's text, "Unknown
// provider: {}", and the listing's own errors.
Result<ai::ModelsResponse> fetch_models(AppState& state, const std::string& provider,
                                        const SettingsOptions& options = {});

// A settings row by name: its value, or none. Names of secrets are refused with
// "Validation error: {}" and nothing is read or written. Errors: "Database error: {}".
Result<std::optional<std::string>> get_setting(AppState& state, const std::string& key);
Result<void> set_setting(AppState& state, const std::string& key, const std::string& value);

void register_settings_commands(CommandRegistry& registry, SettingsOptions options = {});

}  // namespace tavrin::commands
