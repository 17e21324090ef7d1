#include <gtest/gtest.h>

#include "ai/models.h"
#include "ai/provider.h"

namespace tavrin::ai {
namespace {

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
    auto round_trip = ProviderType::from_str(type.word());
    ASSERT_TRUE(round_trip.has_value());
    EXPECT_EQ(*round_trip, type);
  }
}

TEST(Models, EmbeddingDimensions) {
  struct Case {
    ProviderType type;
    const char* model;
    std::size_t expected;
  };
  for (const auto& c : std::vector<Case>{
           {ProviderType::OpenAI, "text-embedding-3-large", 3072},
           {ProviderType::OpenAI, "text-embedding-3-small", 1536},
           {ProviderType::OpenAI, "Text-Embedding-3-Large", 1536},
           {ProviderType::OpenAI, "", 1536},
           {ProviderType::Anthropic, "voyage-3", 1024},
           {ProviderType::Anthropic, "voyage-3-large", 1024},
           {ProviderType::Anthropic, "voyage-code-3", 1024},
           {ProviderType::Anthropic, "voyage-3-lite", 512},
           {ProviderType::Gemini, "text-embedding-004", 768},
           {ProviderType::Gemini, "anything", 768},
           {ProviderType::Ollama, "all-minilm", 384},
           {ProviderType::Ollama, "all-minilm:latest", 384},
           {ProviderType::Ollama, "all-minilm:33m", 384},
           {ProviderType::Ollama, "mxbai-embed-large", 1024},
           {ProviderType::Ollama, "mxbai-embed-large:latest", 1024},
           {ProviderType::Ollama, "snowflake-arctic-embed", 1024},
           {ProviderType::Ollama, "nomic-embed-text", 768},
           {ProviderType::Ollama, "All-MiniLM", 768},
       }) {
    EXPECT_EQ(embedding_dimension_for(c.type, c.model), c.expected) << c.type.word() << " " << c.model;
  }
}

TEST(Models, Defaults) {
  EXPECT_EQ(default_embedding_model(ProviderType::OpenAI), "text-embedding-3-small");
  EXPECT_EQ(default_chat_model(ProviderType::OpenAI), "gpt-5-mini");
  EXPECT_EQ(default_embedding_model(ProviderType::Anthropic), "voyage-3-lite");
  EXPECT_EQ(default_chat_model(ProviderType::Anthropic), "claude-haiku-4-5-20251001");
  EXPECT_EQ(default_embedding_model(ProviderType::Gemini), "text-embedding-004");
  EXPECT_EQ(default_chat_model(ProviderType::Gemini), "gemini-2.5-flash");
  EXPECT_EQ(default_embedding_model(ProviderType::Ollama), "nomic-embed-text");
  EXPECT_EQ(default_chat_model(ProviderType::Ollama), "llama3.2");
}

// A provider whose `embed` answers with a fixed batch, to test the shared defaults.
class FixedProvider final : public AIProvider {
 public:
  explicit FixedProvider(EmbeddingBatch batch) : batch_(std::move(batch)) {}
  Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& = {}) const override {
    seen_ = std::move(texts);
    return batch_;
  }
  Result<std::string> complete(std::string_view, const utils::CallLimits& = {}) const override { return ""; }
  std::string_view name() const override { return "Fixed"; }
  std::size_t embedding_dimension() const override { return 2; }

  mutable std::vector<std::string> seen_;

 private:
  EmbeddingBatch batch_;
};

TEST(AIProvider, EmbedSingleTakesTheFirstVector) {
  FixedProvider provider({Embedding{1.0f, 2.0f}, Embedding{3.0f, 4.0f}});
  auto vector = provider.embed_single("hello");
  ASSERT_TRUE(vector.has_value()) << vector.error();
  EXPECT_EQ(*vector, (Embedding{1.0f, 2.0f}));
  EXPECT_EQ(provider.seen_, std::vector<std::string>{"hello"});
}

TEST(AIProvider, EmbedSingleWithoutAVectorFails) {
  for (EmbeddingBatch batch : {EmbeddingBatch{}, EmbeddingBatch{std::nullopt}}) {
    FixedProvider provider(batch);
    auto vector = provider.embed_single("hello");
    ASSERT_FALSE(vector.has_value());
    EXPECT_EQ(vector.error(), "No embedding returned");
  }
}

TEST(AIProvider, AvailableByDefault) {
  FixedProvider provider({});
  EXPECT_TRUE(provider.check_availability().has_value());
}

}  // namespace
}  // namespace tavrin::ai
