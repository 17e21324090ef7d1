// The model catalogue against the provider test doubles: how each listing is sorted into
// the two lists, when the built-in lists stand in, and the error texts (never holding a
// key).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "ai/model_catalogue.h"
#include "support/fake_gemini.h"
#include "support/fake_ollama.h"
#include "support/fake_openai.h"

namespace tavrin::ai {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeFault;
using tavrin::testing::FakeGemini;
using tavrin::testing::FakeGeminiModel;
using tavrin::testing::FakeOllama;
using tavrin::testing::FakeOpenAI;
using List = std::vector<std::string>;

const http::Client kClient = model_list_client(5s);

// A case whose listing either sorts into `expected` or fails with a text starting `error`.
struct ListingCase {
  std::string label;
  List ids;                          // what the double lists (unless `raw_body` is set)
  std::optional<FakeFault> fault;    // replaces the listing's answer
  std::optional<ModelsResponse> expected;
  std::string error;
};

void expect_outcome(const ListingCase& c, const Result<ModelsResponse>& got) {
  if (c.expected) {
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->embedding_models, c.expected->embedding_models);
    EXPECT_EQ(got->chat_models, c.expected->chat_models);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
  }
}

TEST(ModelCatalogueTest, OpenAIListingIsFilteredSortedAndDeduplicated) {
  const ModelsResponse fallback = fallback_models("openai");
  const std::vector<ListingCase> cases = {
      {"the documented id set",
       {"text-embedding-3-small", "gpt-4o", "gpt-3.5-turbo-instruct", "gpt-4-vision-preview", "o1-mini", "o3-mini",
        "dall-e-3"},
       {}, ModelsResponse{{"text-embedding-3-small"}, {"gpt-4o", "o1-mini"}}, ""},
      {"byte order, duplicates once",
       {"gpt-4o", "text-embedding-3-small", "gpt-4.1", "gpt-4o", "text-embedding-3-large", "text-embedding-3-small"},
       {}, ModelsResponse{{"text-embedding-3-large", "text-embedding-3-small"}, {"gpt-4.1", "gpt-4o"}}, ""},
      {"letter case counts", {"GPT-4o", "O1-preview", "Text-Embedding-X", "gpt-4o", "my-embedding"},
       {}, ModelsResponse{{"my-embedding"}, {"gpt-4o"}}, ""},
      {"no chat model: whole fallback", {"text-embedding-3-small", "text-embedding-ada-002"}, {}, fallback, ""},
      {"no embedding model: whole fallback", {"gpt-4o", "o1"}, {}, fallback, ""},
      {"ids that are not strings are dropped", {},
       FakeFault::answer(200, R"({"data": [{"id": 5}, {}, "x", {"id": "gpt-4o"}, {"id": "text-embedding-3-small"}]})"),
       ModelsResponse{{"text-embedding-3-small"}, {"gpt-4o"}}, ""},
      {"error status: fallback", {}, FakeFault::answer(500, "not json at all"), fallback, ""},
      {"rate limited: fallback", {}, FakeFault::answer(429, "{}"), fallback, ""},
      {"body not JSON", {}, FakeFault::answer(200, "<html>oops</html>"), std::nullopt, "Failed to parse response: "},
      {"data not an array", {}, FakeFault::answer(200, R"({"data": {"id": "gpt-4o"}})"), std::nullopt,
       "Invalid response format"},
      {"connection dropped mid-body", {}, FakeFault::dropped(), std::nullopt, "Failed to fetch models: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOpenAI openai;
    openai.set_models(c.ids);
    if (c.fault) openai.add_fault(FakeOpenAI::kModelsPath, *c.fault);
    expect_outcome(c, fetch_openai_models(kClient, openai.api_key(), openai.base_url()));
    ASSERT_EQ(openai.requests().size(), 1u);
    EXPECT_EQ(openai.requests()[0].method, "GET");
    EXPECT_EQ(openai.requests()[0].header("Authorization"), "Bearer " + openai.api_key());
  }
}

TEST(ModelCatalogueTest, OpenAIWithoutAKeyOrWithARefusedKeyFallsBack) {
  FakeOpenAI openai;
  for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto models = fetch_openai_models(kClient, key, openai.base_url());
    ASSERT_TRUE(models.has_value());
    EXPECT_EQ(*models, fallback_models("openai"));
  }
  EXPECT_TRUE(openai.requests().empty());

  // The double answers a wrong key with OpenAI's 401.
  auto refused = fetch_openai_models(kClient, std::string("sk-wrong-key-000"), openai.base_url());
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, fallback_models("openai"));
  EXPECT_EQ(openai.requests().size(), 1u);
}

TEST(ModelCatalogueTest, GeminiListingSortsByMethodsKeepingDuplicates) {
  const ModelsResponse fallback = fallback_models("gemini");
  const std::vector<FakeGeminiModel> typical = {
      {"models/gemini-2.5-pro", {"generateContent"}},
      {"models/gemini-embedding-001", {"embedContent", "countTextTokens"}},
      {"models/gemini-2.5-flash", {"generateContent", "countTokens"}},
      {"models/aqa", {"generateAnswer"}},
  };
  struct GeminiCase {
    std::string label;
    std::vector<FakeGeminiModel> models;
    std::optional<FakeFault> fault;
    std::optional<ModelsResponse> expected;
    std::string error;
  };
  const std::vector<GeminiCase> cases = {
      {"typical listing", typical, {},
       ModelsResponse{{"gemini-embedding-001"}, {"gemini-2.5-flash", "gemini-2.5-pro"}}, ""},
      {"a model in both lists, one listed twice, prefix only removed at the start",
       {{"models/gemini-x", {"embedContent", "generateContent"}},
        {"models/gemini-x", {"embedContent", "generateContent"}},
        {"tunedModels/models/mine", {"generateContent"}},
        {"bare-name", {"embedContent"}}},
       {},
       ModelsResponse{{"bare-name", "gemini-x", "gemini-x"}, {"gemini-x", "gemini-x", "tunedModels/models/mine"}},
       ""},
      {"without a methods array a model is dropped", {},
       FakeFault::answer(200, R"({"models": [{"name": "models/a", "supportedGenerationMethods": "embedContent"},
          {"name": "models/b"}, {"name": 7, "supportedGenerationMethods": ["embedContent"]},
          {"name": "models/c", "supportedGenerationMethods": [1, "generateContent"]},
          {"name": "models/d", "supportedGenerationMethods": ["embedContent"]}]})"),
       ModelsResponse{{"", "d"}, {"c"}}, ""},
      {"no chat model: whole fallback", {{"models/text-embedding-005", {"embedContent"}}}, {}, fallback, ""},
      {"error status: fallback", {}, FakeFault::answer(403, "{}"), fallback, ""},
      {"body not JSON", {}, FakeFault::broken_body(), std::nullopt, "Failed to parse response: "},
      {"models not an array", {}, FakeFault::answer(200, R"({"models": null})"), std::nullopt,
       "Invalid response format"},
      {"connection dropped mid-body", {}, FakeFault::dropped(), std::nullopt, "Failed to fetch models: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeGemini gemini;
    gemini.set_models(c.models);
    if (c.fault) gemini.add_fault(FakeGemini::kModelsPath, *c.fault);
    auto got = fetch_gemini_models(kClient, gemini.api_key(), gemini.base_url());
    expect_outcome({c.label, {}, c.fault, c.expected, c.error}, got);
    if (!got) {
      EXPECT_EQ(got.error().find(gemini.api_key()), std::string::npos) << got.error();
    }
    ASSERT_EQ(gemini.requests().size(), 1u);
    EXPECT_EQ(gemini.requests()[0].method, "GET");
  }
}

TEST(ModelCatalogueTest, GeminiKeyStaysOneQueryValueAndOutOfEveryError) {
  // A key holding query syntax still arrives whole as the "key" parameter.
  FakeGemini gemini("AIza&key=other#frag 0123");
  gemini.set_models({{"models/gemini-embedding-001", {"embedContent"}}, {"models/gemini-2.5-pro", {"generateContent"}}});
  auto models = fetch_gemini_models(kClient, gemini.api_key(), gemini.base_url());
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_EQ(models->chat_models, List{"gemini-2.5-pro"});

  // A refused connection and a time-out: the address (which holds the key) stays out.
  const std::string key = "AIzaSecretKey0123456789";
  auto refused = fetch_gemini_models(kClient, key, tavrin::testing::refused_base_url());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Failed to fetch models: ")) << refused.error();
  EXPECT_EQ(refused.error().find(key), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("v1beta"), std::string::npos) << refused.error();

  FakeGemini slow(key);
  slow.add_fault(FakeGemini::kModelsPath, FakeFault::slow(30s));
  auto timed_out = fetch_gemini_models(model_list_client(200ms), key, slow.base_url());
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_TRUE(timed_out.error().starts_with("Failed to fetch models: operation timed out")) << timed_out.error();
  EXPECT_EQ(timed_out.error().find(key), std::string::npos) << timed_out.error();
}

TEST(ModelCatalogueTest, GeminiWithoutAKeySendsNothing) {
  FakeGemini gemini;
  auto models = fetch_gemini_models(kClient, std::nullopt, gemini.base_url());
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(*models, fallback_models("gemini"));
  EXPECT_TRUE(gemini.requests().empty());
}

TEST(ModelCatalogueTest, OllamaListsEveryModelAsChatAndPicksEmbeddingModels) {
  const List defaults = {"nomic-embed-text", "all-minilm"};
  const std::vector<ListingCase> cases = {
      {"documented pair", {"nomic-embed-text:latest", "llama3.2:latest"}, {},
       ModelsResponse{{"nomic-embed-text:latest"}, {"llama3.2:latest", "nomic-embed-text:latest"}}, ""},
      {"no embedding model: default embedding list", {"llama3.2:latest"}, {},
       ModelsResponse{defaults, {"llama3.2:latest"}}, ""},
      {"no model at all", {}, {}, ModelsResponse{defaults, {}}, ""},
      {"sorted, duplicates kept, every marker",
       {"mxbai-embed-large", "llama3.2", "all-minilm:l6-v2", "llama3.2", "NOMIC-x"}, {},
       ModelsResponse{{"all-minilm:l6-v2", "mxbai-embed-large"},
                      {"NOMIC-x", "all-minilm:l6-v2", "llama3.2", "llama3.2", "mxbai-embed-large"}},
       ""},
      {"names that are not strings are skipped", {},
       FakeFault::answer(200, R"({"models": [{"name": 1}, {"model": "x"}, {"name": "qwen3"}]})"),
       ModelsResponse{defaults, {"qwen3"}}, ""},
      {"error status", {}, FakeFault::answer(500, "{}"), std::nullopt,
       "Ollama not responding. Make sure it's running."},
      {"body not JSON", {}, FakeFault::answer(200, "garbage"), std::nullopt, "Failed to parse response: "},
      {"models not an array", {}, FakeFault::answer(200, R"({"models": {}})"), std::nullopt,
       "Invalid response format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOllama ollama;
    ollama.set_models(c.ids);
    if (c.fault) ollama.add_fault(FakeOllama::kTagsPath, *c.fault);
    expect_outcome(c, fetch_ollama_models(kClient, ollama.base_url()));
    ASSERT_EQ(ollama.requests().size(), 1u);
    EXPECT_EQ(ollama.requests()[0].method, "GET");
  }
}

TEST(ModelCatalogueTest, OllamaNotRunning) {
  auto models = fetch_ollama_models(kClient, tavrin::testing::refused_base_url());
  ASSERT_FALSE(models.has_value());
  EXPECT_TRUE(models.error().starts_with("Failed to connect to Ollama: ")) << models.error();
  EXPECT_TRUE(models.error().ends_with(". Is Ollama running?")) << models.error();
}

TEST(ModelCatalogueTest, FixedAndFallbackLists) {
  EXPECT_EQ(anthropic_models(), (ModelsResponse{{"voyage-3-lite", "voyage-3", "voyage-code-3"},
                                                {"claude-haiku-4-5-20251001", "claude-sonnet-4-20250514",
                                                 "claude-sonnet-4-6"}}));
  EXPECT_EQ(fallback_models("openai"),
            (ModelsResponse{{"text-embedding-3-small", "text-embedding-3-large"},
                            {"gpt-5-mini", "gpt-4.1-mini", "gpt-4.1", "gpt-4o-mini"}}));
  EXPECT_EQ(fallback_models("gemini"),
            (ModelsResponse{{"text-embedding-004"}, {"gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.0-flash"}}));
  EXPECT_EQ(fallback_models("Gemini"), ModelsResponse{});
  EXPECT_EQ(fallback_models("anthropic"), ModelsResponse{});
  EXPECT_EQ(json::dump(to_json(ModelsResponse{{"e"}, {"c"}})), R"({"embedding_models":["e"],"chat_models":["c"]})");
}

}  // namespace
}  // namespace tavrin::ai
