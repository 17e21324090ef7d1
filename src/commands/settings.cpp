/*
 * Implements the settings commands: reading and saving the AI provider and models, storing and
 * testing API keys, listing a provider's models, and reading or writing plain settings.
 * save_ai_settings takes the embedding space (vector length, provider, embedding model) before its
 * transaction and again after, and reprocessing_warning compares the two to warn when stored
 * vectors will no longer match new ones. Keys that name secrets are refused by the plain setting
 * commands and go through the secret store instead. register_settings_commands wraps each function
 * as a registry command that turns its result into JSON.
 */
#include "commands/settings.h"

#include "ai/models.h"
#include "logging.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::settings";
// Used when no provider is stored, both here and in get_ai_settings.
constexpr std::string_view kDefaultProvider = "openai";

using storage::SecretStore;
using storage::db::DbResult;

// The embedding space that the stored settings put new vectors in: the vector length
// the store derives from them and the model that makes the vectors.
struct EmbeddingSpace {
  // The vector length that the vector store derives from the stored settings.
  std::size_t dimension = 0;
  std::optional<ai::ProviderType> provider;
  std::string model;
};

EmbeddingSpace current_embedding_space(const storage::db::Database& db) {
  // A failed read counts the same as an unset setting, so this snapshot never fails; database
  // errors surface elsewhere.
  auto setting = [&db](std::string_view key) {
    auto value = db.get_setting(key);
    return value ? std::move(*value) : std::nullopt;
  };
  EmbeddingSpace space;
  space.dimension = vector::get_dimension_from_provider(db);
  // A stored name that does not parse leaves provider empty, and the model stays empty unless one
  // is stored.
  auto type = ai::ProviderType::from_str(setting("ai_provider").value_or(std::string(kDefaultProvider)));
  if (type) space.provider = *type;
  auto model = setting("ai_embedding_model");
  // An empty stored name counts as unset and falls back to the provider's default embedding model.
  if (model && !model->empty()) {
    space.model = std::move(*model);
  } else if (type) {
    space.model = ai::default_embedding_model(*type);
  }
  return space;
}

// Whether vectors made under `a` and `b` are comparable. Ollama's bare name means its
// ":latest" tag, the form the server lists it in.
bool same_embedding_model(const EmbeddingSpace& a, const EmbeddingSpace& b) {
  // Different providers never compare as the same model, even when the names match.
  if (a.provider != b.provider) return false;
  auto name = [&](const std::string& model) {
    std::string_view view = model;
    // Under Ollama, "nomic-embed-text:latest" and "nomic-embed-text" compare equal; 7 is the
    // length of ":latest". Checking only a.provider is enough because the providers already
    // matched.
    if (a.provider == ai::ProviderType::Ollama && view.ends_with(":latest")) view.remove_suffix(7);
    return view;
  };
  return name(a.model) == name(b.model);
}

// Whether some site holds embedded chunks (sites newest first, stopping at the first).
Result<bool> any_site_embedded(const storage::db::Database& db) {
  auto sites = db_err(db.get_all_sites());
  if (!sites) return tl::unexpected(sites.error());
  for (const auto& site : *sites) {
    auto status = db_err(db.get_processing_status(site.id));
    if (!status) return tl::unexpected(status.error());
    // The first site with any embedded chunk settles the answer; the rest are not read.
    if (status->embedded_chunks > 0) return true;
  }
  return false;
}

// The re-processing warning for a move from `before` to `after`, none when the stored
// vectors stay comparable with new ones.
Result<std::optional<std::string>> reprocessing_warning(const storage::db::Database& db, const EmbeddingSpace& before,
                                                        const EmbeddingSpace& after) {
  // When nothing changed, no database read is made at all.
  if (before.dimension == after.dimension && same_embedding_model(before, after)) return std::optional<std::string>();
  auto embedded = any_site_embedded(db);
  if (!embedded) return tl::unexpected(embedded.error());
  // With nothing embedded there is nothing to re-process, so a change is silent.
  if (!*embedded) return std::optional<std::string>();
  // A change of length is reported ahead of a change of model, since it alone already makes the
  // old vectors unusable.
  if (before.dimension != after.dimension) {
    return fmt::format(
        "Embedding dimensions changed ({} → {}). You need to re-process your sites for the new provider to work "
        "correctly.",
        before.dimension, after.dimension);
  }
  // Same length, other model: the old and new vectors would share one collection while
  // meaning different things, and similarity between them is noise.
  return fmt::format(
      "Embedding model changed ({} → {}). You need to re-process your sites for the new provider to work correctly.",
      before.model, after.model);
}

// The model to store when the provider changes: the given one, or the new provider's
// default (an empty stored name would be sent as the model and fail every request).
std::string model_for_new_provider(const std::optional<std::string>& given, const std::string& provider,
                                   std::string_view (*default_model)(ai::ProviderType)) {
  // A given name wins; otherwise the new provider's default is stored.
  if (given) return *given;
  auto type = ai::ProviderType::from_str(provider);
  return type ? std::string(default_model(*type)) : std::string();
}

std::string secret_setting_refused(const std::string& key) {
  // The text of a validation error, so callers see the same wording as other refused input.
  return CommandError::validation(fmt::format("'{}' names a secret, which is kept in the keychain", key)).message();
}

bool has_key(const storage::db::Database& db, ai::ProviderType type) {
  // Ollama is counted as keyed without asking the keychain.
  if (type == ai::ProviderType::Ollama) return true;
  // The provider cannot be built without both keys.
  if (type == ai::ProviderType::Anthropic && !SecretStore::has_api_key(db, "voyage")) return false;
  // The provider's word names the key, for example "openai" for OpenAI.
  return SecretStore::has_api_key(db, type.word());
}

}  // namespace

json::OrderedJson to_json(const AISettings& settings) {
  return {{"provider", settings.provider},
          {"embedding_model", json::nullable(settings.embedding_model)},
          {"chat_model", json::nullable(settings.chat_model)},
          {"has_api_key", settings.has_api_key}};
}

json::OrderedJson to_json(const ApiKeyTestResult& result) {
  return {{"success", result.success}, {"error", json::nullable(result.error)}};
}

Result<AISettings> get_ai_settings(AppState& state) {
  const auto& db = state.db();
  // Any failed read ends the command with its database error; a missing provider becomes the
  // default.
  auto provider = db_err(db.get_setting("ai_provider"));
  if (!provider) return tl::unexpected(provider.error());
  auto embedding_model = db_err(db.get_setting("ai_embedding_model"));
  if (!embedding_model) return tl::unexpected(embedding_model.error());
  auto chat_model = db_err(db.get_setting("ai_chat_model"));
  if (!chat_model) return tl::unexpected(chat_model.error());

  AISettings settings{provider->value_or(std::string(kDefaultProvider)), std::move(*embedding_model),
                      std::move(*chat_model), false};
  auto type = ai::ProviderType::from_str(settings.provider);
  // A provider name that does not parse reports no key rather than failing.
  settings.has_api_key = type && has_key(db, *type);
  return settings;
}

Result<std::optional<std::string>> save_ai_settings(AppState& state, const std::string& provider,
                                                    const std::optional<std::string>& embedding_model,
                                                    const std::optional<std::string>& chat_model) {
  const auto& db = state.db();
  // Taken before the transaction, so it reflects the settings being replaced.
  EmbeddingSpace before = current_embedding_space(db);

  auto saved = db_err(db.transaction([&](storage::db::Tx& tx) -> DbResult<void> {
    auto stored = tx.get_setting("ai_provider");
    if (!stored) return tl::unexpected(stored.error());
    if (auto written = tx.set_setting("ai_provider", provider); !written) return written;
    // A first save, with no provider stored, counts as a change. On a change both models are
    // rewritten, given or default: switching from "openai" to "ollama" with no models given stores
    // Ollama's defaults. Without a change, only the models given are written.
    if (*stored != provider) {
      auto embedding = model_for_new_provider(embedding_model, provider, ai::default_embedding_model);
      if (auto written = tx.set_setting("ai_embedding_model", embedding); !written) return written;
      return tx.set_setting("ai_chat_model", model_for_new_provider(chat_model, provider, ai::default_chat_model));
    }
    if (embedding_model) {
      if (auto written = tx.set_setting("ai_embedding_model", *embedding_model); !written) return written;
    }
    if (chat_model) return tx.set_setting("ai_chat_model", *chat_model);
    return {};
  }));
  // A failed save returns its error and computes no warning.
  if (!saved) return tl::unexpected(saved.error());
  logging::info(kTarget, "AI settings saved for provider: {}", provider);

  // The second snapshot reads the committed settings, so the warning compares what was stored
  // against what is stored now.
  return reprocessing_warning(db, before, current_embedding_space(db));
}

Result<void> save_api_key(AppState& state, const std::string& provider, const std::string& api_key) {
  // The secret's name comes from the provider through storage::provider_api_key.
  auto stored = SecretStore::set(state.db(), storage::provider_api_key(provider), api_key);
  if (!stored) return stored;
  logging::info(kTarget, "API key saved for provider: {}", provider);
  return {};
}

ApiKeyTestResult test_api_key(const std::string& provider, const std::string& api_key,
                              const ai::ProviderEndpoints& endpoints) {
  auto type = ai::ProviderType::from_str(provider);
  // An unknown provider name is reported in the result, not as a failed command.
  if (!type) return {false, type.error()};
  auto outcome = send_key_test(*type, api_key, endpoints);
  if (!outcome) return {false, std::move(outcome.error())};
  return {true, std::nullopt};
}

Result<void> send_key_test(ai::ProviderType type, std::string api_key, const ai::ProviderEndpoints& endpoints) {
  // The tester is built with the key under test, not the stored one.
  auto tester = ai::ProviderFactory::create_with_key(type, std::move(api_key), endpoints);
  // One request, no retry: a key that fails once is reported as failing.
  if (type == ai::ProviderType::Anthropic) return tester->complete("Say 'ok'").map([](auto&&) {});
  return tester->embed({"test"}).map([](auto&&) {});
}

Result<ai::ModelsResponse> fetch_models(AppState& state, const std::string& provider,
                                        const SettingsOptions& options) {
  auto client = ai::model_list_client(options.model_list_timeout);
  // Only the providers that list with a key read one: the keychain is not asked (nor
  // does its failure fail the command) for the others.
  auto stored_key = [&]() { return SecretStore::get_api_key(state.db(), provider); };
  // Only these two providers read a stored key, and a failed read fails the command.
  if (provider == "openai" || provider == "gemini") {
    auto key = stored_key();
    if (!key) return tl::unexpected(std::move(key.error()));
    return provider == "openai" ? ai::fetch_openai_models(client, *key, options.endpoints.openai)
                                : ai::fetch_gemini_models(client, *key, options.endpoints.gemini);
  }
  // Ollama's list needs no key, only its address.
  if (provider == "ollama") return ai::fetch_ollama_models(client, options.endpoints.ollama);
  // Anthropic's list comes from ai::anthropic_models, with no request made.
  if (provider == "anthropic") return ai::anthropic_models();
  return tl::unexpected(fmt::format("Unknown provider: {}", provider));
}

Result<std::optional<std::string>> get_setting(AppState& state, const std::string& key) {
  // Secret keys are refused before any database access.
  if (storage::is_secret_key(key)) return tl::unexpected(secret_setting_refused(key));
  return db_err(state.db().get_setting(key));
}

Result<void> set_setting(AppState& state, const std::string& key, const std::string& value) {
  if (storage::is_secret_key(key)) return tl::unexpected(secret_setting_refused(key));
  return db_err(state.db().set_setting(key, value));
}

void register_settings_commands(CommandRegistry& registry, SettingsOptions options) {
  // Each entry is a command name, its parameter specs and a handler that turns the function's
  // result into JSON or passes its error on.
  registry.add({"get_ai_settings", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  auto settings = get_ai_settings(*context.state);
                  if (!settings) return tl::unexpected(settings.error());
                  return to_json(*settings);
                }});
  registry.add({"save_ai_settings",
                {ParamSpec::string("provider"), ParamSpec::opt_string("embeddingModel"),
                 ParamSpec::opt_string("chatModel")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto warning = save_ai_settings(*context.state, args.string("provider"),
                                                  args.opt_string("embeddingModel"), args.opt_string("chatModel"));
                  if (!warning) return tl::unexpected(warning.error());
                  // JSON null when the change needs no re-processing.
                  return json::nullable(*warning);
                }});
  registry.add({"save_api_key",
                {ParamSpec::string("provider"), ParamSpec::string("apiKey")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto saved = save_api_key(*context.state, args.string("provider"), args.string("apiKey"));
                  if (!saved) return tl::unexpected(saved.error());
                  return nullptr;
                }});
  registry.add({"test_api_key",
                {ParamSpec::string("provider"), ParamSpec::string("apiKey")},
                [endpoints = options.endpoints](const CommandContext&, const Args& args) -> CommandResult {
                  return to_json(test_api_key(args.string("provider"), args.string("apiKey"), endpoints));
                }});
  registry.add({"fetch_models", {ParamSpec::string("provider")},
                [options](const CommandContext& context, const Args& args) -> CommandResult {
                  auto models = fetch_models(*context.state, args.string("provider"), options);
                  if (!models) return tl::unexpected(models.error());
                  return ai::to_json(*models);
                }});
  registry.add({"get_setting", {ParamSpec::string("key")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto value = get_setting(*context.state, args.string("key"));
                  if (!value) return tl::unexpected(value.error());
                  return json::nullable(*value);
                }});
  registry.add({"set_setting", {ParamSpec::string("key"), ParamSpec::string("value")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto stored = set_setting(*context.state, args.string("key"), args.string("value"));
                  if (!stored) return tl::unexpected(stored.error());
                  return nullptr;
                }});
}

}  // namespace tavrin::commands
