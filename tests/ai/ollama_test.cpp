#include <gtest/gtest.h>

#include "ai/ollama.h"
#include "support/fake_ollama.h"
#include "support/fake_vectors.h"

namespace tavrin::ai {
namespace {

using testing::FakeFault;
using testing::FakeOllama;
using testing::fake_embedding;

struct OllamaFixture {
  FakeOllama fake;
  OllamaProvider provider{fake.base_url()};
};

TEST(OllamaProvider, AvailabilityFollowsTheTagsProbe) {
  OllamaFixture f;
  EXPECT_TRUE(f.provider.is_available());
  EXPECT_TRUE(f.provider.check_availability().has_value());
  ASSERT_EQ(f.fake.requests().size(), 2u);
  EXPECT_EQ(f.fake.requests()[0].method, "GET");
  EXPECT_EQ(f.fake.requests()[0].path, FakeOllama::kTagsPath);

  f.fake.add_fault(FakeOllama::kTagsPath, FakeFault::answer(500, "boom"));
  EXPECT_FALSE(f.provider.is_available());
  auto status = f.provider.check_availability();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Ollama server is not running. Please start Ollama and try again.");
}

TEST(OllamaProvider, NoServer) {
  OllamaProvider provider(testing::refused_base_url());
  EXPECT_EQ(provider.check_availability().error(), "Ollama server is not running. Please start Ollama and try again.");
  EXPECT_TRUE(provider.embed({"a"}).error().starts_with("connection failed")) << provider.embed({"a"}).error();
  EXPECT_TRUE(provider.complete("hi").error().starts_with("connection failed"));
}

TEST(OllamaProvider, EmbedSendsOneRequestPerTextInOrder) {
  OllamaFixture f;
  auto batch = f.provider.embed({"one", "two"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  EXPECT_EQ(*batch, (EmbeddingBatch{fake_embedding("one", 8), fake_embedding("two", 8)}));
  auto requests = f.fake.requests_to(FakeOllama::kEmbedPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"input":"one","model":"nomic-embed-text"})");
  EXPECT_EQ(requests[1].body, R"({"input":"two","model":"nomic-embed-text"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_TRUE(f.provider.embed({}).value().empty());
  EXPECT_EQ(f.fake.requests().size(), 2u);
}

TEST(OllamaProvider, EmbedReplyShapes) {
  struct Case {
    const char* body;
    std::optional<EmbeddingBatch> expected;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"embeddings":[]})", std::nullopt},
           {R"({"embeddings":{}})", std::nullopt},
           {R"({"embeddings":[1,2]})", std::nullopt},
           {R"({"embedding":[1,2]})", std::nullopt},
           {R"({"embeddings":[[1,"x",2.5]]})", EmbeddingBatch{Embedding{1.0f, 0.0f, 2.5f}}},
           {R"({"embeddings":[[]]})", EmbeddingBatch{std::nullopt}},
       }) {
    OllamaFixture f;
    f.fake.add_fault(FakeOllama::kEmbedPath, FakeFault::answer(200, c.body));
    auto batch = f.provider.embed({"a"});
    if (c.expected) {
      ASSERT_TRUE(batch.has_value()) << c.body << ": " << batch.error();
      EXPECT_EQ(*batch, *c.expected) << c.body;
    } else {
      ASSERT_FALSE(batch.has_value()) << c.body;
      EXPECT_EQ(batch.error(), "Invalid embedding response") << c.body;
    }
  }
}

TEST(OllamaProvider, FirstFailureEndsTheBatch) {
  OllamaFixture f;
  f.fake.add_fault(FakeOllama::kEmbedPath,
                   FakeFault::answer(404, R"({"error":"model \"x\" not found"})").from_request(1));
  auto batch = f.provider.embed({"one", "two", "three"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error(), R"(Ollama API error (404 Not Found): {"error":"model \"x\" not found"})");
  EXPECT_EQ(f.fake.requests_to(FakeOllama::kEmbedPath).size(), 2u);
}

TEST(OllamaProvider, CompleteSendsANonStreamedGenerate) {
  OllamaFixture f;
  f.fake.set_reply("sure");
  auto reply = f.provider.complete("hi");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "sure");
  auto requests = f.fake.requests_to(FakeOllama::kGeneratePath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"model":"llama3.2","options":{"temperature":0.3},"prompt":"hi","stream":false})");

  f.fake.add_fault(FakeOllama::kGeneratePath, FakeFault::answer(200, R"({"done":true})"), 1);
  EXPECT_EQ(f.provider.complete("hi").value(), "");
  f.fake.add_fault(FakeOllama::kGeneratePath, FakeFault::answer(500, "overloaded", "text/plain"), 1);
  EXPECT_EQ(f.provider.complete("hi").error(), "Ollama API error (500 Internal Server Error): overloaded");
}

TEST(OllamaProvider, ChatTellsAMissingTextAndAnAnswerCutOffAtTheLimit) {
  struct Case {
    const char* body;
    ChatReply reply;
  };
  for (const auto& c : {Case{R"({"response":"all","done":true,"done_reason":"stop"})", {"all", false}},
                        Case{R"({"response":"half","done":true,"done_reason":"length"})", {"half", true}},
                        Case{R"({"done":true,"done_reason":"stop"})", {std::nullopt, false}}}) {
    OllamaFixture f;
    f.fake.add_fault(FakeOllama::kGeneratePath, FakeFault::answer(200, c.body));
    EXPECT_EQ(f.provider.chat("hi").value(), c.reply) << c.body;
  }
}

// Names and defaults per provider: ProviderDefaults in provider_test.cpp.
TEST(OllamaProvider, TheDefaultServerIsTheLocalOne) {
  EXPECT_EQ(OllamaProvider().base_url(), "http://127.0.0.1:11434");
}

}  // namespace
}  // namespace tavrin::ai
