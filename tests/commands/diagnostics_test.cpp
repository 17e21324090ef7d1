// run_diagnostics through the dispatcher against the provider test doubles, the WordPress
// test double and an in-memory keychain: which checks run for a configuration, in which
// order, with which statuses and messages, and that no secret reaches a check or the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "commands/command_fixture.h"
#include "commands/diagnostics.h"
#include "storage/secrets/keys.h"
#include "support/fake_anthropic.h"
#include "support/fake_gemini.h"
#include "support/fake_ollama.h"
#include "support/fake_openai.h"
#include "support/log_capture.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeAnthropic;
using tavrin::testing::FakeFault;
using tavrin::testing::FakeGemini;
using tavrin::testing::FakeOllama;
using tavrin::testing::FakeOpenAI;
using tavrin::testing::FakeVoyage;
using tavrin::testing::FakeWordPress;
using tavrin::testing::LogCapture;

// One expected check; a message ending in "*" is matched as a prefix.
struct Expected {
  std::string name;
  // One of "pass", "fail" or "skip"; expect_checks counts any status that is neither "pass" nor
  // "fail" as skipped.
  std::string status;
  std::string message;
};

// The Vector Store row whenever no vectors directory exists: the command reports it and leaves the
// directory uncreated.
const std::string kNoStore = "No vector store yet — will be created on first sync";
const std::string kNoPlugin =
    "Plugin not installed. Recommended for page builder support and future native integrations.";
const Expected kFreshStore{"Vector Store", "skip", kNoStore};
// Always the last row when the sites table is empty; the provider test also expects its
// duration_ms to be 0.
const Expected kNoSites{"WordPress", "skip", "No sites configured"};

class DiagnosticsTest : public testing::CommandTest {
 protected:
  // The fakes' dimensions are what the passing Embedding rows quote (1536, 512, 768). Registration
  // takes endpoints(), so every provider request the command makes goes to these fakes.
  void SetUp() override {
    CommandTest::SetUp();
    openai_.set_dimension(1536);
    voyage_.set_dimension(512);
    gemini_.set_dimension(768);
    ollama_.set_dimension(768);
    register_diagnostics_commands(registry_, endpoints());
  }

  ai::ProviderEndpoints endpoints() const {
    // Positional: the order has to match ProviderEndpoints, or a provider would be sent to another
    // provider's fake.
    return {openai_.base_url(), anthropic_.base_url(), voyage_.base_url(), gemini_.base_url(), ollama_.base_url()};
  }

  // ASSERT_TRUE inside a helper returns only from the helper, so a failed write is reported but
  // the test carries on.
  void setting(std::string_view key, std::string_view value) { ASSERT_TRUE(db_->set_setting(key, value)); }
  // Goes through SecretStore into the fixture's keychain, not the settings table, which is where
  // the command looks for keys.
  void secret(std::string_view key, std::string_view value) {
    ASSERT_TRUE(storage::SecretStore::set(*db_, key, value));
  }

  // Runs the command; the parsed result record.
  json::OrderedJson run() {
    auto result = invoke_ok("run_diagnostics");
    // Only flags a non-object result; the caller still gets it and fails later on indexing.
    EXPECT_TRUE(result.is_object()) << result.dump();
    return result;
  }

  // Checks the result's rows, in order, and its counts.
  void expect_checks(const json::OrderedJson& result, const std::vector<Expected>& expected) {
    const auto& checks = result["checks"];
    // ASSERT so that a short list stops the helper before checks[i] is read past its end.
    ASSERT_EQ(checks.size(), expected.size()) << result.dump(2);
    // Index 0 passes, 1 fails, 2 anything else; e.g. the rows fail, fail, skip, skip give 0, 2, 2,
    // which must equal passed, failed, skipped.
    std::uint32_t counts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      const auto& check = checks[i];
      // The first nine characters of the serialized row must be {"name":", so "name" has to be the
      // first key of every row.
      EXPECT_EQ(json::dump(check).substr(0, 9), R"({"name":")");
      EXPECT_EQ(check["name"], expected[i].name);
      EXPECT_EQ(check["status"], expected[i].status);
      std::string message = check["message"];
      // A trailing "*" turns the message into a prefix: "Provider setup failed: *" accepts any
      // text after "Provider setup failed: ".
      if (expected[i].message.ends_with("*")) {
        std::string_view start(expected[i].message);
        start.remove_suffix(1);
        EXPECT_TRUE(message.starts_with(start)) << message;
      } else {
        EXPECT_EQ(message, expected[i].message);
      }
      // duration_ms must be an unsigned integer, never a float or negative number.
      EXPECT_TRUE(check["duration_ms"].is_number_unsigned());
      counts[expected[i].status == "pass" ? 0 : expected[i].status == "fail" ? 1 : 2]++;
    }
    EXPECT_EQ(result["passed"], counts[0]);
    EXPECT_EQ(result["failed"], counts[1]);
    EXPECT_EQ(result["skipped"], counts[2]);
    // Collects the top-level keys in order: exactly these four, in this order, with nothing extra.
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"checks", "passed", "failed", "skipped"}));
  }

  // Adds a site on `wp` named `name` created at `created_at` (which orders the sites).
  std::string site(const FakeWordPress& wp, const std::string& name, const std::string& created_at) {
    std::string id = add_site(wp, name);
    // created_at is overwritten after insertion because the command lists sites newest first by
    // this column.
    exec("UPDATE sites SET created_at = '" + created_at + "' WHERE id = '" + id + "'");
    return id;
  }

  FakeOpenAI openai_;
  FakeAnthropic anthropic_;
  FakeVoyage voyage_;
  FakeGemini gemini_;
  FakeOllama ollama_;
};

TEST_F(DiagnosticsTest, ProviderChecksFollowTheConfiguration) {
  struct Case {
    std::string label;
    std::function<void()> configure;
    std::vector<Expected> ai_checks;  // every check before "Vector Store"
  };
  // Ends in "*", and so does every message built from it, so those rows are prefix-matched and the
  // text after the status may vary.
  const std::string openai_401 = "OpenAI API error (401 Unauthorized): *";
  // An unknown provider gives a single "AI Provider" row and no Embedding row; Anthropic and
  // Ollama add a third row after Embedding.
  const std::vector<Case> cases = {
      {"nothing configured: OpenAI without its key",
       [] {},
       {{"AI API Key", "fail", "No API key configured for Openai"},
        {"Embedding", "fail", "Provider setup failed: OpenAI API key not configured. Please add it in Settings."}}},
      {"a word naming no provider",
       [this] { setting("ai_provider", "mistral"); },
       {{"AI Provider", "fail", "Unknown AI provider: mistral"}}},
      {"OpenAI in another letter case with its key",
       [this] {
         // The expected rows read "Openai" for this mixed-case value, so the name is lowercased
         // before capitalize.
         setting("ai_provider", "OpenAI");
         secret("openai_api_key", openai_.api_key());
       },
       {{"AI API Key", "pass", "Openai API key is valid"},
        {"Embedding", "pass", "Embedding works (dimension: 1536)"}}},
      {"OpenAI with a refused key",
       [this] { secret("openai_api_key", "sk-refused-secret-0001"); },
       {{"AI API Key", "fail", "Openai API key test failed: " + openai_401},
        {"Embedding", "fail", "Embedding failed: " + openai_401}}},
      {"Gemini with its key and a stored model",
       [this] {
         setting("ai_provider", "gemini");
         // The stored model is used and the dimension quoted is the Gemini fake's 768.
         setting("ai_embedding_model", "gemini-embedding-001");
         secret("gemini_api_key", gemini_.api_key());
       },
       {{"AI API Key", "pass", "Gemini API key is valid"},
        {"Embedding", "pass", "Embedding works (dimension: 768)"}}},
      {"Anthropic with its chat key but no Voyage AI key",
       [this] {
         // The chat key passes on its own while embeddings, which need the Voyage key, fail at
         // setup, and the Voyage row fails as well.
         setting("ai_provider", "anthropic");
         secret("anthropic_api_key", anthropic_.api_key());
       },
       {{"AI API Key", "pass", "Anthropic API key is valid"},
        {"Embedding", "fail",
         "Provider setup failed: Voyage AI API key not configured. Anthropic requires a Voyage AI key for "
         "embeddings. Please add it in Settings."},
        {"Voyage API Key", "fail", "Voyage AI key not configured. Required for Anthropic embeddings."}}},
      {"Anthropic with both keys",
       [this] {
         setting("ai_provider", "anthropic");
         secret("anthropic_api_key", anthropic_.api_key());
         secret("voyage_api_key", voyage_.api_key());
       },
       {{"AI API Key", "pass", "Anthropic API key is valid"},
        {"Embedding", "pass", "Embedding works (dimension: 512)"},
        {"Voyage API Key", "pass", "Voyage AI key configured for embeddings"}}},
      {"Ollama whose model states another length than the server sends",
       [this] {
         setting("ai_provider", "ollama");
         // The command expects 384 for this model while the fake sends 768 vectors, which gives
         // the mismatch; the server row still passes.
         setting("ai_embedding_model", "all-minilm");
       },
       {{"AI API Key", "skip", "Ollama doesn't require an API key"},
        {"Embedding", "fail", "Dimension mismatch: got 768 but expected 384"},
        {"Ollama Server", "pass", "Ollama server is running and reachable"}}},
      {"Ollama answering with an error status",
       [this] {
         setting("ai_provider", "ollama");
         // Two faults: the tags path makes the server row fail, while the embed path's error body
         // is quoted verbatim in the Embedding message.
         ollama_.add_fault(FakeOllama::kTagsPath, FakeFault::answer(500, "{}"));
         ollama_.add_fault(FakeOllama::kEmbedPath, FakeFault::answer(500, R"({"error":"model not loaded"})"));
       },
       {{"AI API Key", "skip", "Ollama doesn't require an API key"},
        {"Embedding", "fail", R"(Embedding failed: Ollama API error (500 Internal Server Error): {"error":"model not loaded"})"},
        {"Ollama Server", "fail", "Ollama server is not running. Please start Ollama."}}},
      {"an embedding reply without a vector",
       [this] {
         secret("openai_api_key", openai_.api_key());
         // A 200 reply with an empty data array: the key row still passes, so only the Embedding
         // row reads this reply.
         openai_.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(200, R"({"data": []})"));
       },
       {{"AI API Key", "pass", "Openai API key is valid"},
        {"Embedding", "fail", "Provider returned empty embeddings"}}},
      {"a keychain that cannot be reached is not a missing key",
       [this] {
         setting("ai_provider", "gemini");
         secret("gemini_api_key", gemini_.api_key());
         // The key is stored first, then reads fail, so the rows report the keychain error instead
         // of "No API key configured".
         keychain_->set_unreachable("no secret service");
       },
       {{"AI API Key", "fail", "Keychain unavailable: no secret service"},
        {"Embedding", "fail", "Provider setup failed: Keychain unavailable: no secret service"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Resets all state one case can leave for the next: settings, keychain reachability, faults on
    // the two fakes that get them, and the four provider keys.
    exec("DELETE FROM settings");
    keychain_->set_unreachable(std::nullopt);
    openai_.clear_faults();
    ollama_.clear_faults();
    for (const auto& key : {"openai_api_key", "anthropic_api_key", "voyage_api_key", "gemini_api_key"}) {
      keychain_->erase(key);
    }
    c.configure();
    // Created after configure, just before the run, so the checks below look at the run's lines.
    LogCapture logs;
    auto result = run();
    auto expected = c.ai_checks;
    // Every case ends with these two rows, since the temporary directory has no vectors directory
    // and no site is added.
    expected.push_back(kFreshStore);
    expected.push_back(kNoSites);
    expect_checks(result, expected);
    // Every fake's valid key is checked, including the one configured in this case, in both the
    // log and the serialized result.
    for (const auto* key : {&openai_.api_key(), &anthropic_.api_key(), &voyage_.api_key(), &gemini_.api_key()}) {
      EXPECT_FALSE(logs.mentions(*key));
      EXPECT_EQ(json::dump(result).find(*key), std::string::npos);
    }
    // The refused key is not one of the fakes' keys, so it is looked for separately by a fragment
    // of it.
    EXPECT_FALSE(logs.mentions("refused-secret"));
    EXPECT_TRUE(logs.contains("Running diagnostics..."));
    // The summary line has to agree with the totals in the result.
    EXPECT_TRUE(logs.contains(fmt::format("Diagnostics complete: {} passed, {} failed, {} skipped",
                                          result["passed"].get<int>(), result["failed"].get<int>(),
                                          result["skipped"].get<int>())));
    // Only the unknown provider's row and "No sites configured" did no work.
    EXPECT_EQ(result["checks"].back()["duration_ms"], 0);
    // Only when the first row is the unknown provider's "AI Provider" row is its duration required
    // to be 0.
    if (result["checks"][0]["name"] == "AI Provider") {
      EXPECT_EQ(result["checks"][0]["duration_ms"], 0);
    }
  }
}

TEST_F(DiagnosticsTest, ProviderChecksLogWhatTheyFound) {
  setting("ai_provider", "ollama");
  setting("ai_embedding_model", "all-minilm");
  LogCapture logs;
  run();
  // Log wording differs from the row's: "got 768 expected 384" here against "got 768 but expected
  // 384" in the message.
  EXPECT_TRUE(logs.contains("Diagnostics: Embedding dimension mismatch: got 768 expected 384"));
  EXPECT_TRUE(logs.contains("Diagnostics: Ollama server is reachable"));

  // With no ai_provider setting the provider is OpenAI again, now with a key the fake refuses.
  exec("DELETE FROM settings");
  secret("openai_api_key", "sk-refused-secret-0002");
  LogCapture refused;
  run();
  bool logged = false;
  // Finds the warning among all entries so its level and target can be checked as well as its
  // text.
  for (const auto& entry : refused.entries()) {
    if (entry.message.starts_with("Diagnostics: AI API key test failed for openai: OpenAI API error (401")) {
      logged = true;
      EXPECT_EQ(entry.level, "WARN");
      EXPECT_EQ(entry.target, "tavrin::commands::diagnostics");
    }
  }
  EXPECT_TRUE(logged);
  EXPECT_TRUE(refused.mentions("Diagnostics: Embedding test failed: OpenAI API error (401 Unauthorized)"));
  EXPECT_FALSE(refused.mentions("refused-secret"));
}

TEST_F(DiagnosticsTest, TheVectorStoreIsOpenedButNeverCreated) {
  const auto store_dir = dir_.path() / "vectors";
  // Default configuration, no store directory: the run must report it and leave the directory
  // absent.
  expect_checks(run(), {{"AI API Key", "fail", "No API key configured for Openai"},
                        {"Embedding", "fail", "Provider setup failed: *"}, kFreshStore, kNoSites});
  EXPECT_FALSE(std::filesystem::exists(store_dir));

  // A store the embedding step made: opened for the dimension the settings imply.
  std::filesystem::create_directories(store_dir);
  setting("ai_provider", "ollama");
  LogCapture logs;
  auto result = run();
  // Row 3 follows AI API Key, Embedding and Ollama Server; the whole row is compared, key order
  // included, with duration copied since it varies.
  EXPECT_EQ(result["checks"][3], (json::OrderedJson{{"name", "Vector Store"},
                                                    {"status", "pass"},
                                                    {"message", "Vector store accessible (dimension: 768)"},
                                                    {"duration_ms", result["checks"][3]["duration_ms"]}}));
  EXPECT_TRUE(logs.contains("Diagnostics: Vector store OK (dim=768)"));

  // No data directory at all: another failure than a missing store.
  tavrin::testing::FakeAppHandle homeless;
  // Invoked directly to swap in that app handle; the provider is still Ollama, so row 3 is again
  // Vector Store.
  auto failed = registry_.invoke("run_diagnostics", json::Json::object(), CommandContext{state_.get(), &homeless});
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ((*failed)["checks"][3]["status"], "fail");
  EXPECT_EQ((*failed)["checks"][3]["message"],
            "Vector store error: No app data dir: the application data directory cannot be resolved");
}

TEST_F(DiagnosticsTest, SitesAreCheckedNewestFirstLoginsBeforePlugins) {
  FakeWordPress older("editor", "older pass 0001 secret");
  FakeWordPress newer("admin", "newer pass 0002 secret");
  older.set_user_name("Olga Older");
  std::string a = site(older, "A", "2024-01-01T00:00:00Z");
  std::string b = site(newer, "B", "2024-06-01T00:00:00Z");
  // B has no stored password, so it fails before any request, and clear_requests drops the
  // requests add_site made so the last check sees only the run's.
  keychain_->erase(storage::wp_password_key(b));
  newer.clear_requests();

  struct Case {
    std::string label;
    std::function<void()> configure;
    Expected login_a;
    Expected plugin_a;
  };
  const std::vector<Case> cases = {
      {"plugin absent", [] {}, {"WordPress: A", "pass", "Authenticated as Olga Older"},
       {"Tavrin Helper: A", "skip", kNoPlugin}},
      {"plugin present", [&] { older.install_plugin(); }, {"WordPress: A", "pass", "Authenticated as Olga Older"},
       {"Tavrin Helper: A", "pass", "Plugin v1.2.0 installed"}},
      {"plugin with Bricks support",
       [&] { older.install_plugin(R"({"ok":true,"plugin_version":"2.0.1","capabilities":{"supports_bricks":true}})"); },
       {"WordPress: A", "pass", "Authenticated as Olga Older"},
       {"Tavrin Helper: A", "pass", "Plugin v2.0.1 installed with Bricks support"}},
      {"plugin without a version", [&] { older.install_plugin(R"({"ok":true})"); },
       {"WordPress: A", "pass", "Authenticated as Olga Older"}, {"Tavrin Helper: A", "pass", "Plugin vunknown installed"}},
      {"plugin answering ok false is not installed",
       [&] { older.install_plugin(R"({"ok":false,"plugin_version":"1.2.0","capabilities":{"supports_bricks":true}})"); },
       {"WordPress: A", "pass", "Authenticated as Olga Older"},
       {"Tavrin Helper: A", "skip", "Plugin v1.2.0 responded but reported an unhealthy state."}},
      {"plugin endpoint failing",
       [&] { older.add_fault("/wp-json/tavrin/v1/check", FakeFault::answer(500, "{}")); },
       {"WordPress: A", "pass", "Authenticated as Olga Older"},
       {"Tavrin Helper: A", "skip",
        "Could not reach plugin endpoint: Checking Tavrin Helper plugin: Your WordPress server returned an error "
        "(500 Internal Server Error). This is usually a hosting issue."}},
      {"password refused by WordPress",
       [&] { keychain_->put(storage::wp_password_key(a), "wrong pass 0003 secret"); },
       {"WordPress: A", "fail",
        "Authentication: Authentication failed. Check your username and Application Password."},
       {"Tavrin Helper: A", "skip", "Could not reach plugin endpoint: Checking Tavrin Helper plugin: "
                                    "Authentication failed. Check your username and Application Password."}},
      {"an error page quoting the password back",
       [&] {
         // The body echoes the password; the row must show "[redacted]" instead, and since only
         // users/me is faulted the plugin row is the plain not-installed skip.
         older.add_fault("/wp-json/wp/v2/users/me", FakeFault::answer(418, "echo: older pass 0001 secret", "text/plain"));
       },
       {"WordPress: A", "fail", "Authentication (418 I'm a teapot): echo: [redacted]"},
       {"Tavrin Helper: A", "skip", kNoPlugin}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Restores site A before each case: no plugin, no faults, the right password.
    older.remove_plugin();
    older.clear_faults();
    keychain_->put(storage::wp_password_key(a), older.password());
    c.configure();
    LogCapture logs;
    auto result = run();
    // Order: providers, store, then every login newest first (B before A), then every plugin check
    // in the same order.
    expect_checks(result, {{"AI API Key", "fail", "No API key configured for Openai"},
                           {"Embedding", "fail", "Provider setup failed: *"},
                           kFreshStore,
                           {"WordPress: B", "fail", "Password not found. Delete and re-add the site."},
                           c.login_a,
                           {"Tavrin Helper: B", "skip", "Cannot check - site credentials unavailable."},
                           c.plugin_a});
    // Fragments without the " secret" tail, so each password is caught even if only part of it
    // leaks.
    for (std::string_view password : {"older pass 0001", "newer pass 0002", "wrong pass 0003"}) {
      EXPECT_FALSE(logs.mentions(password));
      EXPECT_EQ(json::dump(result).find(password), std::string::npos);
    }
  }
  // B's missing credentials mean diagnostics never contacted it at all.
  EXPECT_TRUE(newer.requests().empty());
}

TEST_F(DiagnosticsTest, SiteChecksLogAndTimeTheirWork) {
  FakeWordPress wp;
  wp.set_user_name("Site Admin");
  wp.install_plugin(R"({"ok":true,"plugin_version":"3.1.0","capabilities":{"supports_bricks":true}})");
  site(wp, "Garden", "2024-01-01T00:00:00Z");
  // Slows only the login request, so its row's duration must reach at least 250 ms, showing the
  // time covers the request.
  wp.add_fault("/wp-json/wp/v2/users/me", FakeFault::slow(250ms));
  LogCapture logs;
  auto result = run();
  // Row 3 is the site's login row: two OpenAI rows and the store row come first.
  EXPECT_EQ(result["checks"][3]["name"], "WordPress: Garden");
  EXPECT_EQ(result["checks"][3]["status"], "pass");
  EXPECT_GE(result["checks"][3]["duration_ms"].get<std::uint64_t>(), 250u);
  EXPECT_TRUE(logs.contains("Diagnostics: WordPress auth OK for Garden (user: Site Admin)"));
  EXPECT_TRUE(logs.contains("Diagnostics: Tavrin Helper v3.1.0 on Garden with Bricks support"));
}

TEST_F(DiagnosticsTest, AKeychainThatCannotBeReachedIsShownAsSuch) {
  FakeWordPress wp;
  site(wp, "Garden", "2024-01-01T00:00:00Z");
  // Drops add_site's requests so the final check covers only the run.
  wp.clear_requests();
  keychain_->set_unreachable("org.freedesktop.Secret.Error.IsLocked");
  auto result = run();
  // The locked keychain turns every secret read into this error, for the provider and for the
  // site.
  expect_checks(result, {{"AI API Key", "fail", "Keychain unavailable: org.freedesktop.Secret.Error.IsLocked"},
                         {"Embedding", "fail", "Provider setup failed: Keychain unavailable: *"},
                         kFreshStore,
                         {"WordPress: Garden", "fail", "Keychain unavailable: org.freedesktop.Secret.Error.IsLocked"},
                         {"Tavrin Helper: Garden", "skip",
                          "Keychain unavailable: org.freedesktop.Secret.Error.IsLocked"}});
  // No WordPress request is made when the password cannot be read.
  EXPECT_TRUE(wp.requests().empty());
}

TEST_F(DiagnosticsTest, AnUnreadableProviderSettingFailsTheCommand) {
  // A failed settings read fails the whole command with the database error, not a row.
  exec("DROP TABLE settings");
  auto result = invoke("run_diagnostics");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database error: no such table: settings");
}

TEST_F(DiagnosticsTest, AnUnreadableSiteListFailsTheCommand) {
  // Foreign keys are switched off so SQLite lets the sites table be dropped while other tables
  // refer to it.
  exec("PRAGMA foreign_keys = OFF; DROP TABLE sites;");
  auto result = invoke("run_diagnostics");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database error: no such table: sites");
}

// Only the first character changes, with full case mapping: "ß" grows into "SS" and "é" becomes
// "É"; an empty string stays empty.
TEST(CapitalizeTest, FirstCharacterUpperCased) {
  EXPECT_EQ(capitalize("openai"), "Openai");
  EXPECT_EQ(capitalize("anthropic"), "Anthropic");
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("ßeta"), "SSeta");
  EXPECT_EQ(capitalize("élan"), "Élan");
  EXPECT_EQ(capitalize("Ok"), "Ok");
}

}  // namespace
}  // namespace tavrin::commands
