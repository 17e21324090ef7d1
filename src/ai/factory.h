// `ProviderFactory` builds the AI provider the user configured: from a `ProviderConfig`
// with the API keys read from the secret store, or from a key given directly (to test a
// key before it is stored). A provider is built anew for each operation; nothing is
// cached. Stateless functions, safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ai/anthropic.h"
#include "ai/gemini.h"
#include "ai/ollama.h"
#include "ai/openai.h"
#include "ai/provider.h"
#include "error.h"
#include "storage/db/database.h"

namespace tavrin::ai {

struct ProviderConfig {
  ProviderType provider_type = ProviderType::OpenAI;
  std::optional<std::string> embedding_model;  // absent: the provider's default
  std::optional<std::string> chat_model;       // absent: the provider's default
  std::optional<std::string> ollama_base_url;  // absent: the local server's default address
};

// Where each service is reached. The defaults are the public endpoints (and the local
// Ollama server); only tests pass other addresses.
struct ProviderEndpoints {
  std::string openai{OpenAIProvider::kDefaultBaseUrl};
  std::string anthropic{AnthropicProvider::kDefaultBaseUrl};
  std::string voyage{AnthropicProvider::kDefaultVoyageBaseUrl};
  std::string gemini{GeminiProvider::kDefaultBaseUrl};
  std::string ollama{OllamaProvider::kDefaultBaseUrl};  // when the config names none
};

class ProviderFactory {
 public:
  // The configured provider. Reads "{word}_api_key" from the secret store (for
  // Anthropic also "voyage_api_key", only after the Anthropic key was found); Ollama needs
  // no secret. Fails with the secret store's own error text, or "{Provider} API key not
  // configured. Please add it in Settings." (for the missing Voyage AI key: "Voyage AI
  // API key not configured. Anthropic requires a Voyage AI key for embeddings. Please add
  // it in Settings."). An empty stored key counts as none.
  static Result<std::shared_ptr<AIProvider>> create(const storage::db::Database& db, const ProviderConfig& config,
                                                    const ProviderEndpoints& endpoints = {});

  // A provider with `key` and the default models; never fails. Anthropic gets no Voyage
  // AI key (its `embed` fails, `complete` works); Ollama ignores the key.
  static std::shared_ptr<AIProvider> create_with_key(ProviderType type, std::string key,
                                                     const ProviderEndpoints& endpoints = {});
};

}  // namespace tavrin::ai
