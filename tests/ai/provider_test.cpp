/*
 * Covers the provider layer shared by all backends. It checks how ProviderType parses and names
 * its four types, the embedding dimension table, and each concrete provider's default models and
 * dimensions. A parameterised suite builds every provider against an address that refuses
 * connections, so check_availability shows which providers ask their server. A small FixedProvider
 * stub checks AIProvider's inherited embed_single on top of a canned embed result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ai/anthropic.h"
#include "ai/gemini.h"
#include "ai/models.h"
#include "ai/ollama.h"
#include "ai/openai.h"
#include "ai/provider.h"
#include "support/embedding_dimensions.h"
#include "support/loopback_server.h"

namespace tavrin::ai {
namespace {

// Matching ignores letter case but compares the whole word.
TEST(ProviderType, ParsesWordsInAnyCase) {
  struct Case {
    const char* text;
    ProviderType expected;
  };
  for (const auto& c : std::vector<Case>{{"openai", ProviderType::OpenAI},
                                         {"OpenAI", ProviderType::OpenAI},
                                         {"OPENAI", ProviderType::OpenAI},
                                         {"anthropic", ProviderType::Anthropic},
                                         {"Gemini", ProviderType::Gemini},
                                         {"oLLaMa", ProviderType::Ollama}}) {
    auto parsed = ProviderType::from_str(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Nothing is trimmed or partially matched. The error appends the input unchanged, so the empty
// input yields "Unknown provider: ".
TEST(ProviderType, RefusesOtherTextsQuotingThemUnchanged) {
  for (const char* text : {" openai", "openai ", "", "open ai", "voyage", "OpenAI2"}) {
    auto parsed = ProviderType::from_str(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), std::string("Unknown provider: ") + text);
  }
}

TEST(ProviderType, NamesAndWords) {
  EXPECT_EQ(ProviderType(ProviderType::OpenAI).display_name(), "OpenAI");
  EXPECT_EQ(ProviderType(ProviderType::Anthropic).display_name(), "Anthropic");
  EXPECT_EQ(ProviderType(ProviderType::Gemini).display_name(), "Gemini");
  EXPECT_EQ(ProviderType(ProviderType::Ollama).display_name(), "Ollama");
  for (ProviderType type : {ProviderType::OpenAI, ProviderType::Anthropic, ProviderType::Gemini,
                            ProviderType::Ollama}) {
    // Passing each type's word() back through from_str must return the same type.
    auto round_trip = ProviderType::from_str(type.word());
    ASSERT_TRUE(round_trip.has_value());
    EXPECT_EQ(*round_trip, type);
  }
}

// The expected (type, model, dimension) rows come from dimension_cases in the support code.
TEST(Models, EmbeddingDimensions) {
  for (const auto& c : testing::dimension_cases()) {
    EXPECT_EQ(embedding_dimension_for(c.type, c.model), c.dimension) << c.type.word() << " " << c.model;
  }
}

// A provider built with a base address and an embedding model (none: its default), with
// the model names it ended up with.
struct Built {
  std::unique_ptr<AIProvider> provider;
  std::string embedding_model;
  std::string chat_model;
};

// The names are read while the concrete pointer still owns the provider. After the move into
// out.provider, `provider` is null, so reading them later would dereference null.
template <class P>
Built built(std::unique_ptr<P> provider) {
  Built out{nullptr, std::string(provider->embedding_model()), provider->chat_model()};
  out.provider = std::move(provider);
  return out;
}

// One row per provider type: the expected names and defaults, a second embedding model with its
// dimension, and a builder that takes a base address and an optional embedding model.
struct DefaultsCase {
  ProviderType type;
  std::string name;
  std::string embedding_model;
  std::string chat_model;
  std::size_t dimension;
  std::string other_model;  // a non-default embedding model and its dimension
  std::size_t other_dimension;
  bool asks_its_server;  // whether check_availability sends a request
  // Builds the concrete provider against the given base address; nullopt for the model means the
  // provider's default.
  std::function<Built(std::string base, std::optional<std::string> model)> build;

  // Makes gtest print the provider name instead of raw bytes when a parameter is reported.
  friend void PrintTo(const DefaultsCase& c, std::ostream* out) { *out << c.name; }
};

class ProviderDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(ProviderDefaults, NamesModelsDimensionAndAvailability) {
  const auto& c = GetParam();
  EXPECT_EQ(c.type.display_name(), c.name);
  EXPECT_EQ(default_embedding_model(c.type), c.embedding_model);
  EXPECT_EQ(default_chat_model(c.type), c.chat_model);

  // Every provider gets the same refused address, so any request it makes fails.
  const std::string closed = testing::refused_base_url();
  auto defaults = c.build(closed, std::nullopt);
  EXPECT_EQ(defaults.provider->name(), c.name);
  EXPECT_EQ(defaults.embedding_model, c.embedding_model);
  EXPECT_EQ(defaults.chat_model, c.chat_model);
  EXPECT_EQ(defaults.provider->embedding_dimension(), c.dimension);
  // A second build with the non-default model checks that the dimension follows the chosen model,
  // e.g. 3072 for text-embedding-3-large.
  EXPECT_EQ(c.build(closed, c.other_model).provider->embedding_dimension(), c.other_dimension);

  // Nothing listens at the address: only a provider that asks its server finds out.
  EXPECT_EQ(defaults.provider->check_availability().has_value(), !c.asks_its_server);
}

// The name generator uses the case name, so instances appear as
// EveryType/ProviderDefaults.NamesModelsDimensionAndAvailability/OpenAI and so on.
INSTANTIATE_TEST_SUITE_P(
    EveryType, ProviderDefaults,
    ::testing::Values(
        DefaultsCase{ProviderType::OpenAI, "OpenAI", "text-embedding-3-small", "gpt-5-mini", 1536,
                     "text-embedding-3-large", 3072, false,
                     [](std::string base, std::optional<std::string> model) {
                       return built(std::make_unique<OpenAIProvider>("sk-key-1234", model, std::nullopt, base));
                     }},
        DefaultsCase{ProviderType::Anthropic, "Anthropic", "voyage-3-lite", "claude-haiku-4-5-20251001", 512,
                     "voyage-code-3", 1024, false,
                     [](std::string base, std::optional<std::string> model) {
                       // AnthropicProvider takes two keys and two base addresses; both addresses
                       // point at the same refused URL.
                       return built(std::make_unique<AnthropicProvider>("k-123456", "v-123456", model, std::nullopt,
                                                                        base, base));
                     }},
        DefaultsCase{ProviderType::Gemini, "Gemini", "text-embedding-004", "gemini-2.5-flash", 768,
                     "gemini-embedding-001", 768, false,
                     [](std::string base, std::optional<std::string> model) {
                       return built(std::make_unique<GeminiProvider>("k-123456", model, std::nullopt, base));
                     }},
        DefaultsCase{ProviderType::Ollama, "Ollama", "nomic-embed-text", "llama3.2", 768, "all-minilm:latest", 384,
                     true,
                     [](std::string base, std::optional<std::string> model) {
                       // OllamaProvider takes no key, only the base address and the model.
                       return built(std::make_unique<OllamaProvider>(base, model));
                     }}),
    [](const auto& info) { return info.param.name; });

// A provider whose `embed` answers with a fixed batch, to test the shared defaults.
class FixedProvider final : public AIProvider {
 public:
  // Stub whose embed ignores its input and returns the fixed batch, so embed_single's handling of
  // the batch can be tested alone.
  explicit FixedProvider(EmbeddingBatch batch) : batch_(std::move(batch)) {}
  Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& = {}) const override {
    seen_ = std::move(texts);
    return batch_;
  }
  Result<std::string> complete(std::string_view, const utils::CallLimits& = {}) const override { return ""; }
  std::string_view name() const override { return "Fixed"; }
  std::size_t embedding_dimension() const override { return 2; }

  // Mutable because embed is const. It holds the texts from the most recent embed call so a test
  // can check what embed_single passed down.
  mutable std::vector<std::string> seen_;

 private:
  EmbeddingBatch batch_;
};

// embed_single sends a one-element list and returns the first vector, ignoring any later ones.
TEST(AIProvider, EmbedSingleTakesTheFirstVector) {
  FixedProvider provider({Embedding{1.0f, 2.0f}, Embedding{3.0f, 4.0f}});
  auto vector = provider.embed_single("hello");
  ASSERT_TRUE(vector.has_value()) << vector.error();
  EXPECT_EQ(*vector, (Embedding{1.0f, 2.0f}));
  EXPECT_EQ(provider.seen_, std::vector<std::string>{"hello"});
}

TEST(AIProvider, EmbedSingleWithoutAVectorFails) {
  // An empty batch and a batch whose first entry is nullopt must both give the same error.
  for (EmbeddingBatch batch : {EmbeddingBatch{}, EmbeddingBatch{std::nullopt}}) {
    FixedProvider provider(batch);
    auto vector = provider.embed_single("hello");
    ASSERT_FALSE(vector.has_value());
    EXPECT_EQ(vector.error(), "No embedding returned");
  }
}

}  // namespace
}  // namespace tavrin::ai
