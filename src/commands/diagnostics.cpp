/*
 * Runs the health checks behind the run_diagnostics command and collects them, in order, into one
 * result. The stored AI provider decides which AI checks run: a key test and an embedding round
 * trip, plus the Voyage key for Anthropic or the server check for Ollama. The vector store check
 * follows, then one login check per site and one plugin check per site. Each check returns an
 * Outcome of pass, fail or skip with a message, and CheckList times the checks and tallies the
 * statuses. Only failed reads of the provider setting and of the site list end the run with an
 * error.
 */
#include "commands/diagnostics.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <chrono>
#include <optional>

#include "ai/ollama.h"
#include "commands/settings.h"
#include "http/redact.h"
#include "logging.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "vector/store.h"
#include "wordpress/client.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::diagnostics";
constexpr std::string_view kDefaultProvider = "openai";
constexpr std::string_view kPass = "pass";
constexpr std::string_view kFail = "fail";
constexpr std::string_view kSkip = "skip";

using storage::SecretStore;
using storage::models::Site;

// status always points at one of the three constants above, which live for the whole program, so
// the view never dangles.
struct Outcome {
  std::string_view status;
  std::string message;
};

Outcome pass(std::string message) { return {kPass, std::move(message)}; }
Outcome fail(std::string message) { return {kFail, std::move(message)}; }
Outcome skip(std::string message) { return {kSkip, std::move(message)}; }

// The checks of one run, in the order they ran.
class CheckList {
 public:
  // Runs `check` and records its outcome with the whole milliseconds it took.
  template <class F>
  void run(std::string name, F check) {
    // steady_clock keeps the duration free of wall-clock changes. The cast truncates, so a check
    // taking 0.9 ms records 0.
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = check();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    add(std::move(name), std::move(outcome), static_cast<std::uint64_t>(took.count()));
  }

  // Records a check that does no work.
  void add(std::string name, Outcome outcome, std::uint64_t duration_ms = 0) {
    // The status view is turned into an owned string for the stored check.
    checks_.push_back({std::move(name), std::string(outcome.status), std::move(outcome.message), duration_ms});
  }

  // Callable only on an rvalue, so the list is moved out once. The counts are taken before checks_
  // is moved, and a status other than the three counts toward none.
  DiagnosticsResult result() && {
    DiagnosticsResult result;
    for (const auto& check : checks_) {
      if (check.status == kPass) ++result.passed;
      if (check.status == kFail) ++result.failed;
      if (check.status == kSkip) ++result.skipped;
    }
    result.checks = std::move(checks_);
    return result;
  }

 private:
  std::vector<DiagnosticCheck> checks_;
};

// The AI part of the stored settings.
struct AiChoice {
  std::string stored_provider;
  // Holds either the parsed provider type or the parse error; the checks that need a type run only
  // when it holds one.
  Result<ai::ProviderType> type;
  std::optional<std::string> embedding_model;
  std::optional<std::string> chat_model;
};

Outcome check_api_key(const storage::db::Database& db, ai::ProviderType type,
                      const ai::ProviderEndpoints& endpoints) {
  // Ollama has its own server check, so the key check is a skip here, not a pass.
  if (type == ai::ProviderType::Ollama) return skip("Ollama doesn't require an API key");
  std::string display = capitalize(type.word());
  // The key is looked up under the provider's word. The secret store gives three cases: an error,
  // no key, or a key.
  auto key = SecretStore::get_api_key(db, type.word());
  // A keychain that cannot be reached is not a missing key: say what went wrong.
  if (!key) return fail(std::move(key.error()));
  if (!*key) return fail(fmt::format("No API key configured for {}", display));

  // The key is moved into a live test request. A failure is logged and shown with the provider's
  // capitalised name.
  auto tested = send_key_test(type, std::move(**key), endpoints);
  if (!tested) {
    logging::warn(kTarget, "Diagnostics: AI API key test failed for {}: {}", type.word(), tested.error());
    return fail(fmt::format("{} API key test failed: {}", display, tested.error()));
  }
  logging::info(kTarget, "Diagnostics: AI API key valid for {}", type.word());
  return pass(fmt::format("{} API key is valid", display));
}

Outcome check_embedding(const storage::db::Database& db, const AiChoice& choice,
                        const ai::ProviderEndpoints& endpoints) {
  ai::ProviderConfig config{*choice.type, choice.embedding_model, choice.chat_model, std::nullopt};
  auto provider = ai::ProviderFactory::create(db, config, endpoints);
  if (!provider) return fail(fmt::format("Provider setup failed: {}", provider.error()));

  auto batch = (*provider)->embed({"diagnostic test"});
  if (!batch) {
    logging::warn(kTarget, "Diagnostics: Embedding test failed: {}", batch.error());
    return fail(fmt::format("Embedding failed: {}", batch.error()));
  }
  // Guards both an empty batch and a first entry without a vector before its size is read.
  if (batch->empty() || !batch->front()) return fail("Provider returned empty embeddings");
  std::size_t got = batch->front()->size();
  // The round trip passes only when the returned length equals the dimension the provider
  // declares. For example, 1536 returned against 1536 expected passes, while 768 against 1536
  // fails.
  std::size_t expected = (*provider)->embedding_dimension();
  if (got != expected) {
    logging::warn(kTarget, "Diagnostics: Embedding dimension mismatch: got {} expected {}", got, expected);
    return fail(fmt::format("Dimension mismatch: got {} but expected {}", got, expected));
  }
  logging::info(kTarget, "Diagnostics: Embedding round-trip OK (dim={})", got);
  return pass(fmt::format("Embedding works (dimension: {})", got));
}

Outcome check_voyage_key(const storage::db::Database& db) {
  auto key = SecretStore::get_api_key(db, "voyage");
  if (!key) return fail(std::move(key.error()));
  if (!*key) {
    logging::warn(kTarget, "Diagnostics: Voyage API key missing (required for Anthropic embeddings)");
    return fail("Voyage AI key not configured. Required for Anthropic embeddings.");
  }
  logging::info(kTarget, "Diagnostics: Voyage API key present");
  return pass("Voyage AI key configured for embeddings");
}

Outcome check_ollama_server(const AiChoice& choice, const ai::ProviderEndpoints& endpoints) {
  // Only reachability is tested, through is_available.
  ai::OllamaProvider ollama(endpoints.ollama, choice.embedding_model, choice.chat_model);
  if (!ollama.is_available()) {
    logging::warn(kTarget, "Diagnostics: Ollama server not reachable");
    return fail("Ollama server is not running. Please start Ollama.");
  }
  logging::info(kTarget, "Diagnostics: Ollama server is reachable");
  return pass("Ollama server is running and reachable");
}

Outcome check_vector_store(const storage::db::Database& db, const AppHandle& app) {
  std::size_t dimension = vector::get_dimension_from_provider(db);
  // Never created here: only the embedding step may make the store.
  auto store = vector::init_store(app, dimension, false);
  if (!store) {
    // A store that does not exist yet is told apart by the text "not initialized" in its message
    // and reported as a skip; any other error is a fail.
    if (store.error().message().find("not initialized") != std::string::npos) {
      return skip("No vector store yet — will be created on first sync");
    }
    logging::warn(kTarget, "Diagnostics: Vector store error: {}", store.error().text());
    return fail(fmt::format("Vector store error: {}", store.error().text()));
  }
  logging::info(kTarget, "Diagnostics: Vector store OK (dim={})", dimension);
  return pass(fmt::format("Vector store accessible (dimension: {})", dimension));
}

// The site's password, none when none is stored, or the secret store's error.
Result<std::optional<std::string>> site_password(const storage::db::Database& db, const Site& site) {
  auto password = SecretStore::get_wp_password(db, site.id);
  // A stored empty password is treated as none, so the checks report it as missing instead of
  // trying to log in with it.
  if (password && *password && (*password)->empty()) return std::optional<std::string>();
  return password;
}

// A server may quote the request back; the password must not reach the page or the log.
std::string without_password(std::string text, std::string_view password) {
  // Only the password itself is redacted; the username and URL stay in the text.
  std::string_view secrets[] = {password};
  return http::redact_secrets(std::move(text), secrets);
}

Outcome check_wordpress(const storage::db::Database& db, const Site& site) {
  auto password = site_password(db, site);
  if (!password) return fail(std::move(password.error()));
  if (!*password) return fail("Password not found. Delete and re-add the site.");

  // Each check builds its own client. validate_auth returns the logged-in user, whose name goes
  // into the pass message.
  auto user = wordpress::WpClient(site.base_url, site.username, **password).validate_auth();
  if (!user) {
    std::string error = without_password(std::move(user.error()), **password);
    logging::warn(kTarget, "Diagnostics: WordPress auth failed for {}: {}", site.name, error);
    return fail(std::move(error));
  }
  logging::info(kTarget, "Diagnostics: WordPress auth OK for {} (user: {})", site.name, user->name);
  return pass(fmt::format("Authenticated as {}", user->name));
}

Outcome check_plugin(const storage::db::Database& db, const Site& site) {
  auto password = site_password(db, site);
  // Unlike the login check, every credential or reach problem here is a skip, so this check never
  // records a fail.
  if (!password) return skip(std::move(password.error()));
  if (!*password) return skip("Cannot check - site credentials unavailable.");

  auto answer = wordpress::WpClient(site.base_url, site.username, **password).check_tavrin_plugin();
  if (!answer) {
    std::string error = without_password(std::move(answer.error()), **password);
    logging::warn(kTarget, "Diagnostics: Tavrin Helper probe failed for {}: {}", site.name, error);
    return skip(fmt::format("Could not reach plugin endpoint: {}", error));
  }
  // An empty answer means the plugin's route answered 404. The plugin is recommended, not
  // required, so this is a skip.
  if (!*answer) return skip("Plugin not installed. Recommended for page builder support and future native integrations.");

  const auto& plugin = **answer;
  std::string version = plugin.plugin_version.value_or("unknown");
  if (!plugin.ok) {
    // The plugin's own health flag: it answered, but cannot be used.
    logging::warn(kTarget, "Diagnostics: Tavrin Helper v{} on {} reported an unhealthy state (ok=false)", version,
                  site.name);
    return skip(fmt::format("Plugin v{} responded but reported an unhealthy state.", version));
  }
  std::string suffix = plugin.capabilities.supports_bricks ? " with Bricks support" : "";
  logging::info(kTarget, "Diagnostics: Tavrin Helper v{} on {}{}", version, site.name, suffix);
  return pass(fmt::format("Plugin v{} installed{}", version, suffix));
}

}  // namespace

json::OrderedJson to_json(const DiagnosticCheck& check) {
  return {{"name", check.name}, {"status", check.status}, {"message", check.message},
          {"duration_ms", check.duration_ms}};
}

json::OrderedJson to_json(const DiagnosticsResult& result) {
  json::OrderedJson checks = json::OrderedJson::array();
  for (const auto& check : result.checks) checks.push_back(to_json(check));
  return {{"checks", std::move(checks)},
          {"passed", result.passed},
          {"failed", result.failed},
          {"skipped", result.skipped}};
}

// Upper-cases only the first code point, in the root locale, and keeps the rest byte for byte; for
// example, "openai" becomes "Openai".
std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t length = static_cast<std::int32_t>(text.size());
  std::int32_t end = 0;
  UChar32 first = 0;
  // U8_NEXT moves end past the first code point and sets first to a negative value on a malformed
  // sequence.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), end, length, first);
  if (first < 0) return std::string(text);  // not UTF-8: left as it is
  icu::UnicodeString upper(first);
  upper.toUpper(icu::Locale::getRoot());
  std::string out;
  upper.toUTF8String(out);
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

Result<DiagnosticsResult> run_diagnostics(AppState& state, AppHandle& app, const ai::ProviderEndpoints& endpoints) {
  const auto& db = state.db();
  logging::info(kTarget, "Running diagnostics...");
  CheckList checks;

  // A failed read of the provider setting ends the run with a database error; a missing setting
  // falls back to openai.
  auto stored = db_err(db.get_setting("ai_provider"));
  if (!stored) return tl::unexpected(stored.error());
  // An unreadable model setting counts as none: the provider's default applies.
  auto optional_setting = [&db](std::string_view key) {
    auto value = db.get_setting(key);
    return value ? std::move(*value) : std::nullopt;
  };
  std::string word = stored->value_or(std::string(kDefaultProvider));
  auto type = ai::ProviderType::from_str(word);
  AiChoice choice{std::move(word), std::move(type), optional_setting("ai_embedding_model"),
                  optional_setting("ai_chat_model")};

  // An unknown provider records one failed check in place of all provider checks, but the vector
  // store and site checks still run.
  if (!choice.type) {
    checks.add("AI Provider", fail(fmt::format("Unknown AI provider: {}", choice.stored_provider)));
  } else {
    ai::ProviderType provider = *choice.type;
    checks.run("AI API Key", [&] { return check_api_key(db, provider, endpoints); });
    checks.run("Embedding", [&] { return check_embedding(db, choice, endpoints); });
    if (provider == ai::ProviderType::Anthropic) checks.run("Voyage API Key", [&] { return check_voyage_key(db); });
    if (provider == ai::ProviderType::Ollama) {
      checks.run("Ollama Server", [&] { return check_ollama_server(choice, endpoints); });
    }
  }
  // Runs for every provider, an unknown one included.
  checks.run("Vector Store", [&] { return check_vector_store(db, app); });

  auto sites = db_err(db.get_all_sites());
  if (!sites) return tl::unexpected(sites.error());
  // With no sites, one skipped WordPress check is added and no plugin checks.
  if (sites->empty()) checks.add("WordPress", skip("No sites configured"));
  // All login checks come before all plugin checks, so the list is grouped by kind, not by site.
  for (const auto& site : *sites) {
    checks.run("WordPress: " + site.name, [&] { return check_wordpress(db, site); });
  }
  for (const auto& site : *sites) {
    checks.run("Tavrin Helper: " + site.name, [&] { return check_plugin(db, site); });
  }

  auto result = std::move(checks).result();
  logging::info(kTarget, "Diagnostics complete: {} passed, {} failed, {} skipped", result.passed, result.failed,
                result.skipped);
  return result;
}

void register_diagnostics_commands(CommandRegistry& registry, ai::ProviderEndpoints endpoints) {
  // The command takes no parameters. The endpoints captured by value at registration serve every
  // run.
  registry.add({"run_diagnostics", {}, [endpoints](const CommandContext& context, const Args&) -> CommandResult {
                  auto result = run_diagnostics(*context.state, *context.app, endpoints);
                  if (!result) return tl::unexpected(result.error());
                  return to_json(*result);
                }});
}

}  // namespace tavrin::commands
