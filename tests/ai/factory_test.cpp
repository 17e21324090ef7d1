// Building the configured provider from settings and the secret store (an in-memory
// keychain here), and from a given key.
#include <gtest/gtest.h>

#include "ai/configured_provider.h"
#include "ai/factory.h"
#include "storage/db/db_fixture.h"
#include "storage/secrets/secret_store.h"
#include "vector/store.h"
#include "support/fake_anthropic.h"
#include "support/embedding_dimensions.h"
#include "support/fake_openai.h"
#include "support/log_capture.h"
#include "support/memory_keychain.h"

namespace tavrin::ai {
namespace {

using storage::SecretStore;
using storage::db::testing::DbTest;
using tavrin::testing::LogCapture;
using tavrin::testing::MemoryKeychain;

class ProviderFactoryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    previous_ = SecretStore::use_keychain(keychain_);
  }
  void TearDown() override { SecretStore::use_keychain(previous_); }

  void setting(std::string_view key, std::string_view value) { ASSERT_TRUE(db_->set_setting(key, value)); }
  void secret(std::string_view key, std::string_view value) { ASSERT_TRUE(SecretStore::set(*db_, key, value)); }

  // The strict lookup's error text (the provider must not be built).
  std::string lookup_error() {
    auto provider = get_configured_provider(*db_);
    EXPECT_FALSE(provider.has_value());
    return provider ? std::string() : provider.error().message();
  }

  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  std::shared_ptr<storage::Keychain> previous_;
};

// The collection of a site is sized by the settings alone (get_dimension_from_provider)
// and filled by the provider the same settings build: the two must agree on every model.
TEST_F(ProviderFactoryTest, TheBuiltProviderHasTheDimensionTheSettingsImply) {
  for (const char* key : {"openai_api_key", "gemini_api_key", "anthropic_api_key", "voyage_api_key"}) {
    secret(key, "key-0123456789");
  }
  for (const auto& c : tavrin::testing::dimension_cases()) {
    SCOPED_TRACE(std::string(c.type.word()) + " / " + std::string(c.model));
    setting("ai_provider", c.type.word());
    setting("ai_embedding_model", c.model);
    auto provider = get_configured_provider(*db_);
    ASSERT_TRUE(provider) << provider.error().message();
    EXPECT_EQ((*provider)->embedding_dimension(), c.dimension);
    EXPECT_EQ(vector::get_dimension_from_provider(*db_), c.dimension);
  }
}

TEST_F(ProviderFactoryTest, NothingConfiguredMeansOpenAIWhichNeedsItsKey) {
  LogCapture log;
  auto provider = get_configured_provider(*db_);
  ASSERT_FALSE(provider.has_value());
  EXPECT_EQ(provider.error().kind(), CommandError::Kind::AiProvider);
  EXPECT_EQ(provider.error().message(), "AI provider error: OpenAI API key not configured. Please add it in Settings.");

  EXPECT_EQ(get_configured_provider_optional(*db_), nullptr);
  EXPECT_TRUE(log.contains(
      "AI provider not configured (OpenAI API key not configured. Please add it in Settings.), skipping LLM operations"));
}

TEST_F(ProviderFactoryTest, OpenAIWithItsKeyAndDefaultModels) {
  LogCapture log;
  secret("openai_api_key", "sk-stored-0123456789");
  auto provider = get_configured_provider(*db_);
  ASSERT_TRUE(provider.has_value()) << provider.error().message();
  auto* openai = dynamic_cast<OpenAIProvider*>(provider->get());
  ASSERT_NE(openai, nullptr);
  EXPECT_EQ(openai->embedding_model(), "text-embedding-3-small");
  EXPECT_EQ(openai->chat_model(), "gpt-5-mini");

  auto optional = get_configured_provider_optional(*db_);
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(optional->name(), "OpenAI");
  EXPECT_TRUE(log.contains("AI provider configured: OpenAI"));
  EXPECT_FALSE(log.mentions("sk-stored-0123456789"));
}

TEST_F(ProviderFactoryTest, StoredWordAnyCaseAndStoredModels) {
  setting("ai_provider", "GEMINI");
  setting("ai_embedding_model", "gemini-embedding-001");
  setting("ai_chat_model", "");
  secret("gemini_api_key", "AIza-stored-0123456789");
  auto provider = get_configured_provider(*db_);
  ASSERT_TRUE(provider.has_value()) << provider.error().message();
  auto* gemini = dynamic_cast<GeminiProvider*>(provider->get());
  ASSERT_NE(gemini, nullptr);
  EXPECT_EQ(gemini->embedding_model(), "gemini-embedding-001");
  EXPECT_EQ(gemini->chat_model(), "");  // a stored empty text is a model name, not "use the default"
}

TEST_F(ProviderFactoryTest, UnknownProviderWord) {
  LogCapture log;
  setting("ai_provider", " openai");
  auto provider = get_configured_provider(*db_);
  ASSERT_FALSE(provider.has_value());
  EXPECT_EQ(provider.error().kind(), CommandError::Kind::Validation);
  EXPECT_EQ(provider.error().message(), "Validation error: Unknown provider:  openai");
  EXPECT_EQ(get_configured_provider_optional(*db_), nullptr);
  EXPECT_TRUE(log.contains("Unknown AI provider: Unknown provider:  openai"));
}

TEST_F(ProviderFactoryTest, AnthropicNeedsBothKeysAnthropicFirst) {
  setting("ai_provider", "anthropic");
  EXPECT_EQ(lookup_error(), "AI provider error: Anthropic API key not configured. Please add it in Settings.");
  secret("voyage_api_key", "pa-voyage-0123456789");
  EXPECT_EQ(lookup_error(), "AI provider error: Anthropic API key not configured. Please add it in Settings.");

  ASSERT_TRUE(SecretStore::delete_secret(*db_, "voyage_api_key"));
  secret("anthropic_api_key", "sk-ant-0123456789");
  EXPECT_EQ(lookup_error(),
            "AI provider error: Voyage AI API key not configured. Anthropic requires a Voyage AI key for embeddings. "
            "Please add it in Settings.");

  secret("voyage_api_key", "pa-voyage-0123456789");
  auto provider = get_configured_provider(*db_);
  ASSERT_TRUE(provider.has_value()) << provider.error().message();
  auto* anthropic = dynamic_cast<AnthropicProvider*>(provider->get());
  ASSERT_NE(anthropic, nullptr);
  EXPECT_TRUE(anthropic->has_voyage_key());
  EXPECT_EQ(anthropic->embedding_model(), "voyage-3-lite");
}

TEST_F(ProviderFactoryTest, OllamaNeedsNoSecretAndContactsNothing) {
  setting("ai_provider", "ollama");
  setting("ai_embedding_model", "all-minilm:latest");
  keychain_->set_unreachable("no Secret Service");  // never consulted
  auto provider = get_configured_provider(*db_);
  ASSERT_TRUE(provider.has_value()) << provider.error().message();
  auto* ollama = dynamic_cast<OllamaProvider*>(provider->get());
  ASSERT_NE(ollama, nullptr);
  EXPECT_EQ(ollama->base_url(), "http://127.0.0.1:11434");
  EXPECT_EQ(ollama->embedding_dimension(), 384u);
  EXPECT_NE(get_configured_provider_optional(*db_), nullptr);
}

TEST_F(ProviderFactoryTest, SecretStoreFailuresPassThroughUnchanged) {
  setting("ai_provider", "openai");
  keychain_->set_unreachable("no Secret Service");
  auto direct = ProviderFactory::create(*db_, ProviderConfig{ProviderType::OpenAI, {}, {}, {}});
  ASSERT_FALSE(direct.has_value());
  EXPECT_TRUE(direct.error().starts_with("Keychain unavailable: ")) << direct.error();
  EXPECT_EQ(lookup_error(), "AI provider error: " + direct.error());
}

TEST_F(ProviderFactoryTest, UnreadableProviderSetting) {
  secret("openai_api_key", "sk-stored-0123456789");
  exec("DROP TABLE settings");
  auto provider = get_configured_provider(*db_);
  ASSERT_FALSE(provider.has_value());
  EXPECT_EQ(provider.error().kind(), CommandError::Kind::Database);
  EXPECT_TRUE(provider.error().message().starts_with("Database error: ")) << provider.error().message();
  // The optional lookup treats it as "openai" and finds the key in the keychain.
  auto optional = get_configured_provider_optional(*db_);
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(optional->name(), "OpenAI");
}

TEST_F(ProviderFactoryTest, EmptyStoredKeyCountsAsNone) {
  keychain_->put("openai_api_key", "");
  auto provider = ProviderFactory::create(*db_, ProviderConfig{ProviderType::OpenAI, {}, {}, {}});
  ASSERT_FALSE(provider.has_value());
  EXPECT_EQ(provider.error(), "OpenAI API key not configured. Please add it in Settings.");
}

TEST(ProviderFactory, CreateWithKeyUsesDefaultsAndTheGivenKey) {
  tavrin::testing::FakeOpenAI openai;
  tavrin::testing::FakeAnthropic anthropic;
  tavrin::testing::FakeVoyage voyage;
  ProviderEndpoints endpoints;
  endpoints.openai = openai.base_url();
  endpoints.anthropic = anthropic.base_url();
  endpoints.voyage = voyage.base_url();

  auto openai_provider = ProviderFactory::create_with_key(ProviderType::OpenAI, openai.api_key(), endpoints);
  EXPECT_EQ(openai_provider->name(), "OpenAI");
  EXPECT_TRUE(openai_provider->embed({"test"}).has_value());
  ASSERT_EQ(openai.requests().size(), 1u);
  EXPECT_EQ(openai.requests()[0].header("Authorization"), "Bearer " + openai.api_key());

  auto anthropic_provider = ProviderFactory::create_with_key(ProviderType::Anthropic, anthropic.api_key(), endpoints);
  EXPECT_EQ(anthropic_provider->embed({"test"}).error(), "Voyage AI API key required for Anthropic embeddings");
  EXPECT_TRUE(anthropic_provider->complete("Say 'ok'").has_value());
  EXPECT_TRUE(voyage.requests().empty());

  auto gemini = ProviderFactory::create_with_key(ProviderType::Gemini, "AIza-given-123456");
  EXPECT_EQ(dynamic_cast<GeminiProvider&>(*gemini).chat_model(), "gemini-2.5-flash");
  auto ollama = ProviderFactory::create_with_key(ProviderType::Ollama, "ignored-key");
  EXPECT_EQ(dynamic_cast<OllamaProvider&>(*ollama).base_url(), "http://127.0.0.1:11434");
}

}  // namespace
}  // namespace tavrin::ai
