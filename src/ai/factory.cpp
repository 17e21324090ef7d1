/*
 * Turns a provider type into a working provider. create fetches each needed API key from the
 * secret store through required_key. A store error passes through unchanged, and an absent or
 * empty key is reported with a text that names the provider. The key, the configured model names
 * and the matching endpoint then go to the provider's constructor. create_with_key skips the store
 * and the model settings, building a provider from a key the caller supplies and the default
 * models.
 */
#include "ai/factory.h"

#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"

namespace tavrin::ai {

namespace {

// The stored key of `provider_word`, or `missing_text` when there is none.
Result<std::string> required_key(const storage::db::Database& db, std::string_view provider_word,
                                 std::string_view missing_text) {
  auto key = storage::SecretStore::get(db, storage::provider_api_key(provider_word));
  if (!key) return tl::unexpected(std::move(key.error()));
  // A key stored as the empty text counts as missing, the same as no entry at all.
  if (!*key || (*key)->empty()) return tl::unexpected(std::string(missing_text));
  return std::move(**key);
}

}  // namespace

Result<std::shared_ptr<AIProvider>> ProviderFactory::create(const storage::db::Database& db,
                                                           const ProviderConfig& config,
                                                           const ProviderEndpoints& endpoints) {
  const auto& embedding = config.embedding_model;
  const auto& chat = config.chat_model;
  switch (config.provider_type) {
    case ProviderType::OpenAI: {
      auto key = required_key(db, "openai", "OpenAI API key not configured. Please add it in Settings.");
      if (!key) return tl::unexpected(std::move(key.error()));
      return std::make_shared<OpenAIProvider>(std::move(*key), embedding, chat, endpoints.openai);
    }
    case ProviderType::Gemini: {
      auto key = required_key(db, "gemini", "Gemini API key not configured. Please add it in Settings.");
      if (!key) return tl::unexpected(std::move(key.error()));
      return std::make_shared<GeminiProvider>(std::move(*key), embedding, chat, endpoints.gemini);
    }
    case ProviderType::Anthropic: {
      auto key = required_key(db, "anthropic", "Anthropic API key not configured. Please add it in Settings.");
      if (!key) return tl::unexpected(std::move(key.error()));
      // The Anthropic key is checked first, so when both keys are missing the error names the
      // Anthropic one.
      auto voyage_key = required_key(db, "voyage",
                                     "Voyage AI API key not configured. Anthropic requires a Voyage AI key for "
                                     "embeddings. Please add it in Settings.");
      if (!voyage_key) return tl::unexpected(std::move(voyage_key.error()));
      return std::make_shared<AnthropicProvider>(std::move(*key), std::move(*voyage_key), embedding, chat,
                                                 endpoints.anthropic, endpoints.voyage);
    }
    case ProviderType::Ollama:
      // Ollama needs no key, and a base address in the config takes precedence over the endpoint
      // from the environment.
      return std::make_shared<OllamaProvider>(config.ollama_base_url.value_or(endpoints.ollama), embedding, chat);
  }
  // Reached only when the type holds a value that none of the cases list.
  return tl::unexpected(std::string("Unknown provider"));
}

std::shared_ptr<AIProvider> ProviderFactory::create_with_key(ProviderType type, std::string key,
                                                             const ProviderEndpoints& endpoints) {
  switch (type) {
    case ProviderType::OpenAI:
      return std::make_shared<OpenAIProvider>(std::move(key), std::nullopt, std::nullopt, endpoints.openai);
    case ProviderType::Gemini:
      return std::make_shared<GeminiProvider>(std::move(key), std::nullopt, std::nullopt, endpoints.gemini);
    case ProviderType::Anthropic:
      // No Voyage AI key is passed, so this provider's embed fails on any non-empty list while
      // chat still works.
      return std::make_shared<AnthropicProvider>(std::move(key), std::nullopt, std::nullopt, std::nullopt,
                                                 endpoints.anthropic, endpoints.voyage);
    case ProviderType::Ollama:
      // Ollama, and any unlisted type value, fall through to an Ollama provider at the endpoint
      // address; the key goes unused.
      break;
  }
  return std::make_shared<OllamaProvider>(endpoints.ollama);
}

}  // namespace tavrin::ai
