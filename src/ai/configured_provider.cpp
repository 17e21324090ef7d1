/*
 * Resolves the AI provider from stored settings. The "ai_provider" word becomes a ProviderType,
 * the two model settings fill a ProviderConfig, and ProviderFactory::create builds the provider
 * with its keys. The strict lookup turns each failure into a CommandError. The optional lookup
 * falls back to the default word, logs its failures and returns null instead.
 */
#include "ai/configured_provider.h"

#include "logging.h"

namespace tavrin::ai {

namespace {

constexpr std::string_view kTarget = "tavrin::ai";
constexpr std::string_view kDefaultProvider = "openai";

// A model setting: absent when missing or unreadable.
std::optional<std::string> model_setting(const storage::db::Database& db, std::string_view key) {
  auto value = db.get_setting(key);
  // An unreadable setting and an absent one both give nullopt, so either one selects the
  // provider's default model.
  return value ? std::move(*value) : std::nullopt;
}

ProviderConfig config_for(const storage::db::Database& db, ProviderType type) {
  ProviderConfig config;
  config.provider_type = type;
  config.embedding_model = model_setting(db, "ai_embedding_model");
  config.chat_model = model_setting(db, "ai_chat_model");
  return config;
}

}  // namespace

tl::expected<std::shared_ptr<AIProvider>, CommandError> get_configured_provider(const storage::db::Database& db,
                                                                                const ProviderEndpoints& endpoints) {
  auto stored = db.get_setting("ai_provider");
  // Only a read error fails here; an absent setting falls through to the default on the next line.
  if (!stored) return tl::unexpected(CommandError::database(stored.error().message));
  auto type = ProviderType::from_str(stored->value_or(std::string(kDefaultProvider)));
  if (!type) return tl::unexpected(CommandError::validation(type.error()));
  auto provider = ProviderFactory::create(db, config_for(db, *type), endpoints);
  if (!provider) return tl::unexpected(CommandError::ai_provider(provider.error()));
  return std::move(*provider);
}

std::shared_ptr<AIProvider> get_configured_provider_optional(const storage::db::Database& db,
                                                             const ProviderEndpoints& endpoints) {
  auto stored = db.get_setting("ai_provider");
  // Here a read error and an absent value both become "openai", unlike the strict lookup above.
  std::string word = stored && *stored ? **stored : std::string(kDefaultProvider);
  auto type = ProviderType::from_str(word);
  if (!type) {
    logging::warn(kTarget, "Unknown AI provider: {}", type.error());
    return nullptr;
  }
  auto provider = ProviderFactory::create(db, config_for(db, *type), endpoints);
  if (!provider) {
    logging::warn(kTarget, "AI provider not configured ({}), skipping LLM operations", provider.error());
    return nullptr;
  }
  logging::info(kTarget, "AI provider configured: {}", type->display_name());
  return std::move(*provider);
}

}  // namespace tavrin::ai
