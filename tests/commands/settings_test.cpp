// The settings commands through the dispatcher, against the provider test doubles and an
// in-memory keychain: the records they answer, what they store, the re-processing
// warnings, the key test, the model catalogue command, and that no key ever appears in a
// result, an error or a log line.
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "commands/settings.h"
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
using tavrin::testing::LogCapture;
using Rows = std::vector<std::pair<std::string, std::string>>;

class SettingsTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_settings_commands(registry_, options());
  }

  SettingsOptions options() const {
    SettingsOptions options;
    options.endpoints.openai = openai_.base_url();
    options.endpoints.anthropic = anthropic_.base_url();
    options.endpoints.voyage = voyage_.base_url();
    options.endpoints.gemini = gemini_.base_url();
    options.endpoints.ollama = ollama_.base_url();
    return options;
  }

  void rows(const Rows& settings) {
    for (const auto& [key, value] : settings) ASSERT_TRUE(db_->set_setting(key, value));
  }
  void secrets(const Rows& stored) {
    for (const auto& [key, value] : stored) ASSERT_TRUE(storage::SecretStore::set(*db_, key, value));
  }
  std::optional<std::string> setting(std::string_view key) { return db_->get_setting(key).value(); }

  // The command's answer as JSON text (key order included), or "error: {text}".
  std::string answer(std::string_view name, const json::Json& args = json::Json::object()) {
    auto result = invoke(name, args);
    return result ? json::dump(*result) : "error: " + result.error();
  }

  // A site with `embedded` embedded chunks, created at `created_at`.
  void site_with_chunks(const std::string& id, const std::string& created_at, int embedded) {
    exec("INSERT INTO sites (id, name, base_url, username, app_password_encrypted, created_at) VALUES ('" + id +
         "', 'Site " + id + "', 'https://example.com', 'admin', '[stored]', '" + created_at + "')");
    exec("INSERT INTO chunks (id, site_id, post_id, chunk_index, content, content_hash) VALUES ('" + id +
         "-plain', '" + id + "', 1, 0, 'text', 'hash')");
    for (int i = 0; i < embedded; ++i) {
      exec("INSERT INTO chunks (id, site_id, post_id, chunk_index, content, content_hash, embedding_model, "
           "embedded_at) VALUES ('" + id + "-" + std::to_string(i) + "', '" + id + "', 2, " + std::to_string(i) +
           ", 'text', 'hash', 'OpenAI', '2024-01-01T00:00:00Z')");
    }
  }

  std::size_t requests_everywhere() const {
    return openai_.requests().size() + anthropic_.requests().size() + voyage_.requests().size() +
           gemini_.requests().size() + ollama_.requests().size();
  }

  FakeOpenAI openai_;
  FakeAnthropic anthropic_;
  FakeVoyage voyage_;
  FakeGemini gemini_;
  FakeOllama ollama_;
};

TEST_F(SettingsTest, GetAiSettingsAnswersTheStoredChoiceAndWhetherItsKeysAreThere) {
  struct Case {
    std::string label;
    Rows settings;
    Rows keys;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored", {}, {},
       R"({"provider":"openai","embedding_model":null,"chat_model":null,"has_api_key":false})"},
      {"no provider row, OpenAI key", {}, {{"openai_api_key", "sk-1234567890"}},
       R"({"provider":"openai","embedding_model":null,"chat_model":null,"has_api_key":true})"},
      {"word kept as stored, key looked up in lower case",
       {{"ai_provider", "OpenAI"}, {"ai_embedding_model", ""}, {"ai_chat_model", "gpt-4o"}},
       {{"openai_api_key", "sk-1234567890"}},
       R"({"provider":"OpenAI","embedding_model":"","chat_model":"gpt-4o","has_api_key":true})"},
      {"another provider's key does not count", {{"ai_provider", "gemini"}}, {{"openai_api_key", "sk-1234567890"}},
       R"({"provider":"gemini","embedding_model":null,"chat_model":null,"has_api_key":false})"},
      {"Ollama needs no key", {{"ai_provider", "ollama"}}, {},
       R"({"provider":"ollama","embedding_model":null,"chat_model":null,"has_api_key":true})"},
      {"a word naming no provider", {{"ai_provider", "mistral"}}, {{"mistral_api_key", "m-1234567890"}},
       R"({"provider":"mistral","embedding_model":null,"chat_model":null,"has_api_key":false})"},
      {"Anthropic without the Voyage AI key", {{"ai_provider", "anthropic"}}, {{"anthropic_api_key", "sk-ant-123456"}},
       R"({"provider":"anthropic","embedding_model":null,"chat_model":null,"has_api_key":false})"},
      {"Anthropic with only the Voyage AI key", {{"ai_provider", "anthropic"}}, {{"voyage_api_key", "pa-123456"}},
       R"({"provider":"anthropic","embedding_model":null,"chat_model":null,"has_api_key":false})"},
      {"Anthropic with both keys", {{"ai_provider", "anthropic"}},
       {{"anthropic_api_key", "sk-ant-123456"}, {"voyage_api_key", "pa-123456"}},
       R"({"provider":"anthropic","embedding_model":null,"chat_model":null,"has_api_key":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM settings");
    keychain_ = std::make_shared<tavrin::testing::MemoryKeychain>();
    storage::SecretStore::use_keychain(keychain_);
    rows(c.settings);
    secrets(c.keys);
    EXPECT_EQ(answer("get_ai_settings"), c.expected);
  }
}

TEST_F(SettingsTest, SaveAiSettingsWritesModelsAsTheProviderChangeRequires) {
  struct Case {
    std::string label;
    Rows before;
    json::Json args;
    Rows after;  // the three rows afterwards ("-" for no row)
  };
  const std::vector<Case> cases = {
      {"first choice without models stores the provider's defaults", {}, {{"provider", "gemini"}},
       {{"ai_provider", "gemini"}, {"ai_embedding_model", "text-embedding-004"}, {"ai_chat_model", "gemini-2.5-flash"}}},
      {"switching without models: the new provider's defaults, not the old names",
       {{"ai_provider", "openai"}, {"ai_embedding_model", "text-embedding-3-large"}, {"ai_chat_model", "gpt-4o"}},
       {{"provider", "ollama"}},
       {{"ai_provider", "ollama"}, {"ai_embedding_model", "nomic-embed-text"}, {"ai_chat_model", "llama3.2"}}},
      {"switching with one model given",
       {{"ai_provider", "openai"}}, {{"provider", "anthropic"}, {"chatModel", "claude-sonnet-4-6"}},
       {{"ai_provider", "anthropic"}, {"ai_embedding_model", "voyage-3-lite"}, {"ai_chat_model", "claude-sonnet-4-6"}}},
      {"null counts as not given",
       {{"ai_provider", "ollama"}}, {{"provider", "openai"}, {"embeddingModel", nullptr}, {"chatModel", nullptr}},
       {{"ai_provider", "openai"}, {"ai_embedding_model", "text-embedding-3-small"}, {"ai_chat_model", "gpt-5-mini"}}},
      {"another letter case is another word: both models written, defaults of the parsed provider",
       {{"ai_provider", "gemini"}, {"ai_embedding_model", "gemini-embedding-001"}, {"ai_chat_model", "x"}},
       {{"provider", "Gemini"}},
       {{"ai_provider", "Gemini"}, {"ai_embedding_model", "text-embedding-004"}, {"ai_chat_model", "gemini-2.5-flash"}}},
      {"a word naming no provider has no defaults",
       {{"ai_provider", "openai"}}, {{"provider", "mistral"}},
       {{"ai_provider", "mistral"}, {"ai_embedding_model", ""}, {"ai_chat_model", ""}}},
      {"same provider: only the given model changes",
       {{"ai_provider", "gemini"}, {"ai_embedding_model", "gemini-embedding-001"}, {"ai_chat_model", "gemini-2.5-pro"}},
       {{"provider", "gemini"}, {"chatModel", "gemini-2.0-flash"}},
       {{"ai_provider", "gemini"}, {"ai_embedding_model", "gemini-embedding-001"}, {"ai_chat_model", "gemini-2.0-flash"}}},
      {"same provider, nothing given: nothing changes, missing rows stay missing",
       {{"ai_provider", "ollama"}}, {{"provider", "ollama"}},
       {{"ai_provider", "ollama"}, {"ai_embedding_model", "-"}, {"ai_chat_model", "-"}}},
      {"same provider, an empty name given is stored as given",
       {{"ai_provider", "openai"}, {"ai_embedding_model", "text-embedding-3-small"}},
       {{"provider", "openai"}, {"embeddingModel", ""}},
       {{"ai_provider", "openai"}, {"ai_embedding_model", ""}, {"ai_chat_model", "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM settings");
    rows(c.before);
    EXPECT_EQ(answer("save_ai_settings", c.args), "null");
    for (const auto& [key, value] : c.after) EXPECT_EQ(setting(key).value_or("-"), value) << key;
  }
}

TEST_F(SettingsTest, SaveAiSettingsWarnsWhenStoredEmbeddingsNoLongerFit) {
  const std::string kReprocess = ". You need to re-process your sites for the new provider to work correctly.";
  struct Case {
    std::string label;
    Rows before;
    json::Json args;
    std::string with_embeddings;  // the answer while a site holds embedded chunks
  };
  const std::vector<Case> cases = {
      {"other dimension", {}, {{"provider", "gemini"}}, "Embedding dimensions changed (1536 → 768)" + kReprocess},
      {"larger model of the same provider", {{"ai_provider", "openai"}},
       {{"provider", "openai"}, {"embeddingModel", "text-embedding-3-large"}},
       "Embedding dimensions changed (1536 → 3072)" + kReprocess},
      {"same dimension, other model",
       {{"ai_provider", "gemini"}, {"ai_embedding_model", "text-embedding-004"}},
       {{"provider", "gemini"}, {"embeddingModel", "gemini-embedding-001"}},
       "Embedding model changed (text-embedding-004 → gemini-embedding-001)" + kReprocess},
      {"same dimension, other provider",
       {{"ai_provider", "gemini"}}, {{"provider", "ollama"}},
       "Embedding model changed (text-embedding-004 → nomic-embed-text)" + kReprocess},
      {"same model, only the chat model changes",
       {{"ai_provider", "openai"}}, {{"provider", "openai"}, {"chatModel", "gpt-4.1"}}, "null"},
      {"the default model named explicitly", {{"ai_provider", "openai"}},
       {{"provider", "openai"}, {"embeddingModel", "text-embedding-3-small"}}, "null"},
      {"Ollama's listed name of the same model",
       {{"ai_provider", "ollama"}, {"ai_embedding_model", "nomic-embed-text"}},
       {{"provider", "ollama"}, {"embeddingModel", "nomic-embed-text:latest"}}, "null"},
  };
  for (bool embedded : {false, true}) {
    exec("DELETE FROM sites");
    // The newest site holds no embedding: the look goes on to the older one.
    site_with_chunks("older", "2024-01-01T00:00:00Z", embedded ? 2 : 0);
    site_with_chunks("newer", "2024-06-01T00:00:00Z", 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + (embedded ? " (embedded)" : " (nothing embedded)"));
      exec("DELETE FROM settings");
      rows(c.before);
      auto result = invoke("save_ai_settings", c.args);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->is_null() ? "null" : result->get<std::string>(), embedded ? c.with_embeddings : "null");
      // The warning never undoes the save.
      EXPECT_EQ(setting("ai_provider"), c.args["provider"].get<std::string>());
    }
  }
}

TEST_F(SettingsTest, SettingsCommandsReportDatabaseErrors) {
  exec("DROP TABLE settings");
  for (const auto& [name, args] : std::vector<std::pair<std::string, json::Json>>{
           {"get_ai_settings", json::Json::object()},
           {"save_ai_settings", {{"provider", "gemini"}}},
           {"get_setting", {{"key", "ai_provider"}}},
           {"set_setting", {{"key", "ai_provider"}, {"value", "gemini"}}}}) {
    EXPECT_EQ(answer(name, args), "error: Database error: no such table: settings") << name;
  }
}

TEST_F(SettingsTest, SaveApiKeyKeepsTheKeyInTheKeychainOnly) {
  LogCapture logs;
  EXPECT_EQ(answer("save_api_key", {{"provider", "openai"}, {"apiKey", "sk-live-secret-0001"}}), "null");
  EXPECT_EQ(answer("save_api_key", {{"provider", "Voyage"}, {"apiKey", "pa-live-secret-0002"}}), "null");
  EXPECT_EQ(keychain_->item("openai_api_key"), "sk-live-secret-0001");
  // The word is used as given: a name the factory never reads.
  EXPECT_EQ(keychain_->item("Voyage_api_key"), "pa-live-secret-0002");
  EXPECT_EQ(setting("openai_api_key"), "[keychain]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE value LIKE '%secret%'"), 0);
  EXPECT_TRUE(logs.contains("API key saved for provider: openai"));
  EXPECT_TRUE(logs.contains("API key saved for provider: Voyage"));
  EXPECT_FALSE(logs.mentions("live-secret"));

  // Through the settings commands the secrets stay out of reach.
  EXPECT_TRUE(answer("get_ai_settings").ends_with(R"("has_api_key":true})"));
  EXPECT_EQ(answer("get_setting", {{"key", "openai_api_key"}}).find("live-secret"), std::string::npos);
}

TEST_F(SettingsTest, SaveApiKeyWithoutAKeychainStoresNothing) {
  keychain_->set_unreachable("org.freedesktop.DBus.Error.ServiceUnknown");
  LogCapture logs;
  EXPECT_EQ(answer("save_api_key", {{"provider", "gemini"}, {"apiKey", "AIza-live-secret-0003"}}),
            "error: Keychain unavailable: org.freedesktop.DBus.Error.ServiceUnknown");
  keychain_->set_unreachable(std::nullopt);
  EXPECT_EQ(keychain_->item("gemini_api_key"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
  EXPECT_FALSE(logs.contains("API key saved for provider: gemini"));
  EXPECT_FALSE(logs.mentions("live-secret"));
}

TEST_F(SettingsTest, TestApiKeySendsOneRequestWithTheGivenKey) {
  struct Case {
    std::string label;
    std::string provider;
    std::string key;
    std::function<std::vector<tavrin::testing::RecordedRequest>()> sent;  // where the request must arrive
    std::string expected;
  };
  auto openai_sent = [this] { return openai_.requests_to(FakeOpenAI::kEmbeddingsPath); };
  auto gemini_sent = [this] { return gemini_.requests_to(FakeGemini::embed_path("text-embedding-004")); };
  auto anthropic_sent = [this] { return anthropic_.requests_to(FakeAnthropic::kMessagesPath); };
  auto ollama_sent = [this] { return ollama_.requests_to(FakeOllama::kEmbedPath); };
  const std::vector<Case> cases = {
      {"OpenAI, right key", "openai", openai_.api_key(), openai_sent, R"({"success":true,"error":null})"},
      {"OpenAI, wrong key", "openai", "sk-wrong-key-99999", openai_sent,
       R"({"success":false,"error":"OpenAI API error (401 Unauthorized): {\"error\":{\"code\":\"invalid_api_key\",)"
       R"(\"message\":\"Incorrect API key provided. You can find your API key in your account.\",\"param\":null,)"
       R"(\"type\":\"invalid_request_error\"}}"})"},
      {"Gemini in capitals, right key", "GEMINI", gemini_.api_key(), gemini_sent, R"({"success":true,"error":null})"},
      {"Gemini, wrong key", "gemini", "AIza-wrong-key-99999", gemini_sent,
       R"({"success":false,"error":"Gemini API error (400 Bad Request): {\"error\":{\"code\":400,\"message\":)"
       R"(\"API key not valid. Please pass a valid API key.\",\"status\":\"INVALID_ARGUMENT\"}}"})"},
      {"Anthropic is tested by chat alone", "anthropic", anthropic_.api_key(), anthropic_sent,
       R"({"success":true,"error":null})"},
      {"Ollama ignores the key", "ollama", "anything at all", ollama_sent, R"({"success":true,"error":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture logs;
    std::size_t before = requests_everywhere();
    std::size_t before_here = c.sent().size();
    std::string result = answer("test_api_key", {{"provider", c.provider}, {"apiKey", c.key}});
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(c.sent().size(), before_here + 1);
    EXPECT_EQ(requests_everywhere(), before + 1);
    if (c.provider != "ollama") {
      EXPECT_EQ(result.find(c.key), std::string::npos);
      EXPECT_FALSE(logs.mentions(c.key));
    }
  }
  // The Anthropic test never reaches Voyage AI, and nothing was stored by any test.
  EXPECT_TRUE(voyage_.requests().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
  EXPECT_EQ(anthropic_.requests_to(FakeAnthropic::kMessagesPath)[0].header("x-api-key"), anthropic_.api_key());
}

TEST_F(SettingsTest, TestApiKeyTurnsEveryFailureIntoTheResultAndNeverRetries) {
  struct Case {
    std::string label;
    std::string provider;
    FakeFault fault;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"rate limited", "openai", FakeFault::answer(429, R"({"error":"slow down"})"),
       R"(OpenAI API error (429 Too Many Requests): {"error":"slow down"})"},
      {"server error", "gemini", FakeFault::answer(503, "down"), "Gemini API error (503 Service Unavailable): down"},
      {"not JSON", "anthropic", FakeFault::broken_body(), "error decoding response body"},
      {"dropped connection", "ollama", FakeFault::dropped(), "error reading response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOpenAI openai;
    FakeGemini gemini;
    FakeAnthropic anthropic;
    FakeOllama ollama;
    openai.add_fault(FakeOpenAI::kEmbeddingsPath, c.fault);
    gemini.add_fault(FakeGemini::embed_path("text-embedding-004"), c.fault);
    anthropic.add_fault(FakeAnthropic::kMessagesPath, c.fault);
    ollama.add_fault(FakeOllama::kEmbedPath, c.fault);
    ai::ProviderEndpoints endpoints{openai.base_url(), anthropic.base_url(), voyage_.base_url(), gemini.base_url(),
                                    ollama.base_url()};
    std::string key = c.provider == "openai" ? openai.api_key()
                      : c.provider == "gemini" ? gemini.api_key()
                                               : anthropic.api_key();
    auto result = test_api_key(c.provider, key, endpoints);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->starts_with(c.error_start)) << *result.error;
    EXPECT_EQ(openai.requests().size() + gemini.requests().size() + anthropic.requests().size() +
                  ollama.requests().size(),
              1u);
  }
}

TEST_F(SettingsTest, TestApiKeyWithAnUnknownProviderOrNoServerAtAll) {
  EXPECT_EQ(answer("test_api_key", {{"provider", "mistral"}, {"apiKey", "m-secret-0004"}}),
            R"({"success":false,"error":"Unknown provider: mistral"})");
  EXPECT_EQ(answer("test_api_key", {{"provider", " openai"}, {"apiKey", "sk-secret-0004"}}),
            R"({"success":false,"error":"Unknown provider:  openai"})");
  EXPECT_EQ(requests_everywhere(), 0u);

  // Gemini's key travels in the address; a refused connection must not show it.
  const std::string key = "AIza-secret-in-query-0005";
  ai::ProviderEndpoints nowhere;
  nowhere.gemini = tavrin::testing::refused_base_url();
  auto result = test_api_key("gemini", key, nowhere);
  EXPECT_FALSE(result.success);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->find(key), std::string::npos) << *result.error;
  EXPECT_EQ(result.error->find("key="), std::string::npos) << *result.error;
}

TEST_F(SettingsTest, PlainSettingsRoundTripButSecretsAreRefused) {
  EXPECT_EQ(answer("get_setting", {{"key", "never_written"}}), "null");
  EXPECT_EQ(answer("set_setting", {{"key", "last_seen_version"}, {"value", "0.3.0"}}), "null");
  EXPECT_EQ(answer("set_setting", {{"key", "last_seen_version"}, {"value", "0.4.0"}}), "null");
  EXPECT_EQ(answer("get_setting", {{"key", "last_seen_version"}}), R"("0.4.0")");
  EXPECT_EQ(answer("set_setting", {{"key", "api_key_note"}, {"value", "x"}}), "null");

  // A secret left in the clear by an older version, and one in the keychain.
  rows({{"gemini_api_key", "AIza-legacy-secret-0006"}});
  secrets({{"wp_password_site-1", "abcd efgh secret 0007"}});
  for (std::string key : {"gemini_api_key", "openai_api_key", "voyage_api_key", "Voyage_api_key",
                          "wp_password_site-1", "wp_password_"}) {
    SCOPED_TRACE(key);
    std::string refusal = "error: Validation error: '" + key + "' names a secret, which is kept in the keychain";
    EXPECT_EQ(answer("get_setting", {{"key", key}}), refusal);
    EXPECT_EQ(answer("set_setting", {{"key", key}, {"value", "overwritten"}}), refusal);
  }
  EXPECT_EQ(setting("gemini_api_key"), "AIza-legacy-secret-0006");
  EXPECT_EQ(setting("wp_password_site-1"), "[keychain]");
  EXPECT_EQ(keychain_->item("wp_password_site-1"), "abcd efgh secret 0007");
  EXPECT_EQ(setting("openai_api_key"), std::nullopt);
}

TEST_F(SettingsTest, FetchModelsReadsAKeyOnlyWhereTheListingNeedsOne) {
  secrets({{"openai_api_key", openai_.api_key()}, {"gemini_api_key", gemini_.api_key()}});
  openai_.set_models({"gpt-4o", "o1-mini", "text-embedding-3-small", "whisper-1"});
  ollama_.set_models({"llama3.2:latest", "nomic-embed-text:latest"});
  LogCapture logs;
  EXPECT_EQ(answer("fetch_models", {{"provider", "openai"}}),
            R"({"embedding_models":["text-embedding-3-small"],"chat_models":["gpt-4o","o1-mini"]})");
  EXPECT_EQ(answer("fetch_models", {{"provider", "gemini"}}),
            R"({"embedding_models":["text-embedding-004"],"chat_models":["gemini-2.5-flash"]})");
  EXPECT_EQ(answer("fetch_models", {{"provider", "ollama"}}),
            R"({"embedding_models":["nomic-embed-text:latest"],"chat_models":["llama3.2:latest",)"
            R"("nomic-embed-text:latest"]})");
  EXPECT_FALSE(logs.mentions(openai_.api_key()));
  EXPECT_FALSE(logs.mentions(gemini_.api_key()));

  const std::string anthropic =
      R"({"embedding_models":["voyage-3-lite","voyage-3","voyage-code-3"],)"
      R"("chat_models":["claude-haiku-4-5-20251001","claude-sonnet-4-20250514","claude-sonnet-4-6"]})";
  // Without a keychain only the listings that need a key fail; the word is matched exactly.
  keychain_->set_unreachable("no secret service");
  std::size_t sent = requests_everywhere();
  EXPECT_EQ(answer("fetch_models", {{"provider", "openai"}}), "error: Keychain unavailable: no secret service");
  EXPECT_EQ(answer("fetch_models", {{"provider", "gemini"}}), "error: Keychain unavailable: no secret service");
  EXPECT_EQ(requests_everywhere(), sent);
  EXPECT_EQ(answer("fetch_models", {{"provider", "anthropic"}}), anthropic);
  EXPECT_EQ(answer("fetch_models", {{"provider", "OpenAI"}}), "error: Unknown provider: OpenAI");
  EXPECT_EQ(answer("fetch_models", {{"provider", "voyage"}}), "error: Unknown provider: voyage");
  EXPECT_TRUE(answer("fetch_models", {{"provider", "ollama"}}).starts_with(R"({"embedding_models":["nomic)"));
}

TEST_F(SettingsTest, FetchModelsWithoutKeysOrNetwork) {
  // No key stored: built-in lists, no request. Anthropic needs neither key nor network.
  EXPECT_EQ(answer("fetch_models", {{"provider", "openai"}}),
            R"({"embedding_models":["text-embedding-3-small","text-embedding-3-large"],)"
            R"("chat_models":["gpt-5-mini","gpt-4.1-mini","gpt-4.1","gpt-4o-mini"]})");
  EXPECT_EQ(answer("fetch_models", {{"provider", "gemini"}}),
            R"({"embedding_models":["text-embedding-004"],)"
            R"("chat_models":["gemini-2.5-flash","gemini-2.5-flash-lite","gemini-2.0-flash"]})");
  EXPECT_EQ(requests_everywhere(), 0u);

  CommandRegistry offline;
  SettingsOptions nowhere;
  nowhere.endpoints = {tavrin::testing::refused_base_url(), tavrin::testing::refused_base_url(),
                       tavrin::testing::refused_base_url(), tavrin::testing::refused_base_url(),
                       tavrin::testing::refused_base_url()};
  register_settings_commands(offline, nowhere);
  auto call = [&](std::string provider) {
    return offline.invoke("fetch_models", {{"provider", provider}}, CommandContext{state_.get(), &app_});
  };
  EXPECT_TRUE(call("anthropic"));
  auto ollama = call("ollama");
  ASSERT_FALSE(ollama);
  EXPECT_TRUE(ollama.error().starts_with("Failed to connect to Ollama: ")) << ollama.error();
  secrets({{"openai_api_key", "sk-offline-secret-0008"}});
  auto openai = call("openai");
  ASSERT_FALSE(openai);
  EXPECT_TRUE(openai.error().starts_with("Failed to fetch models: ")) << openai.error();
  EXPECT_EQ(openai.error().find("offline-secret"), std::string::npos);
}

TEST_F(SettingsTest, FetchModelsGivesUpOnAListingThatNeverAnswers) {
  CommandRegistry impatient;
  SettingsOptions options = this->options();
  options.model_list_timeout = 300ms;
  register_settings_commands(impatient, options);
  ollama_.add_fault(FakeOllama::kTagsPath, FakeFault::slow(60s));
  auto result = impatient.invoke("fetch_models", {{"provider", "ollama"}}, CommandContext{state_.get(), &app_});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to connect to Ollama: operation timed out")) << result.error();
}

}  // namespace
}  // namespace tavrin::commands
