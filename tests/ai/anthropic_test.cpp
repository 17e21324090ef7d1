#include <gtest/gtest.h>

#include "ai/anthropic.h"
#include "support/fake_anthropic.h"
#include "support/fake_vectors.h"
#include "utils/retry.h"

namespace tavrin::ai {
namespace {

using testing::FakeAnthropic;
using testing::FakeFault;
using testing::FakeVoyage;
using testing::fake_embedding;

struct AnthropicFixture {
  FakeAnthropic anthropic;
  FakeVoyage voyage;
  AnthropicProvider provider{anthropic.api_key(), voyage.api_key(), std::nullopt, std::nullopt,
                             anthropic.base_url(),  voyage.base_url()};
};

TEST(AnthropicProvider, CompleteSendsTheMessagesRequest) {
  AnthropicFixture f;
  f.anthropic.set_reply("ok");
  auto reply = f.provider.complete("Say 'ok'");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "ok");

  auto requests = f.anthropic.requests_to(FakeAnthropic::kMessagesPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"max_tokens":4096,"messages":[{"content":"Say 'ok'","role":"user"}],)"
            R"("model":"claude-haiku-4-5-20251001"})");
  EXPECT_EQ(requests[0].header("x-api-key"), f.anthropic.api_key());
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_TRUE(f.voyage.requests().empty());
}

TEST(AnthropicProvider, EmbedGoesToVoyageWithTheVoyageKey) {
  AnthropicFixture f;
  auto batch = f.provider.embed({"first", "second"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0], fake_embedding("first", 8));
  EXPECT_EQ((*batch)[1], fake_embedding("second", 8));

  auto requests = f.voyage.requests_to(FakeVoyage::kEmbeddingsPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"input":["first","second"],"input_type":"document","model":"voyage-3-lite"})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + f.voyage.api_key());
  EXPECT_TRUE(f.anthropic.requests().empty());
}

TEST(AnthropicProvider, WithoutVoyageKeyChatWorksAndEmbeddingFailsWithoutARequest) {
  FakeAnthropic anthropic;
  FakeVoyage voyage;
  AnthropicProvider provider(anthropic.api_key(), std::nullopt, std::nullopt, std::nullopt, anthropic.base_url(),
                             voyage.base_url());
  auto batch = provider.embed({"a"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error(), "Voyage AI API key required for Anthropic embeddings");
  EXPECT_TRUE(utils::is_non_retryable(batch.error()));
  auto empty = provider.embed({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(voyage.requests().empty());
  EXPECT_TRUE(provider.complete("hi").has_value());
}

TEST(AnthropicProvider, StatusErrors) {
  AnthropicFixture f;
  const std::string body = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
  f.voyage.add_fault(FakeVoyage::kEmbeddingsPath, FakeFault::answer(429, R"({"detail":"slow down"})"));
  f.anthropic.add_fault(FakeAnthropic::kMessagesPath, FakeFault::answer(529, body));

  auto batch = f.provider.embed({"a"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error(), R"(Voyage AI API error (429 Too Many Requests): {"detail":"slow down"})");
  EXPECT_TRUE(utils::is_rate_limited(batch.error()));

  auto reply = f.provider.complete("hi");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Anthropic API error (529 <unknown status code>): " + body);
  EXPECT_FALSE(utils::is_non_retryable(reply.error()));
}

TEST(AnthropicProvider, WrongKeysAreNotRetriedAndNeverQuoted) {
  FakeAnthropic anthropic;
  FakeVoyage voyage;
  const std::string wrong_anthropic = "sk-ant-wrong-99999999";
  const std::string wrong_voyage = "pa-wrong-99999999";
  AnthropicProvider provider(wrong_anthropic, wrong_voyage, std::nullopt, std::nullopt, anthropic.base_url(),
                             voyage.base_url());
  auto reply = provider.complete("hi");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Anthropic API error (401 Unauthorized): ")) << reply.error();
  EXPECT_TRUE(utils::is_non_retryable(reply.error()));
  auto batch = provider.embed({"a"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_TRUE(batch.error().starts_with("Voyage AI API error (401 Unauthorized): ")) << batch.error();

  // A service that quotes a key back gets it scrubbed, whichever key it quotes.
  anthropic.add_fault(FakeAnthropic::kMessagesPath, FakeFault::answer(400, "bad key " + wrong_anthropic));
  voyage.add_fault(FakeVoyage::kEmbeddingsPath, FakeFault::answer(400, "bad keys " + wrong_voyage + wrong_anthropic));
  EXPECT_EQ(provider.complete("hi").error(), "Anthropic API error (400 Bad Request): bad key [redacted]");
  EXPECT_EQ(provider.embed({"a"}).error(), "Voyage AI API error (400 Bad Request): bad keys [redacted][redacted]");
}

TEST(AnthropicProvider, RepliesWithoutTextGiveEmptyText) {
  for (const char* body : {R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":"later"}]})",
                           R"({"content":[]})", R"({"content":[{"type":"text","text":7}]})", R"({})"}) {
    AnthropicFixture f;
    f.anthropic.add_fault(FakeAnthropic::kMessagesPath, FakeFault::answer(200, body));
    auto reply = f.provider.complete("hi");
    ASSERT_TRUE(reply.has_value()) << body;
    EXPECT_EQ(*reply, "") << body;
  }
}

TEST(AnthropicProvider, ChatTellsAMissingTextAndAnAnswerCutOffAtTheLimit) {
  struct Case {
    const char* body;
    ChatReply reply;
  };
  for (const auto& c : {
           Case{R"({"content":[{"type":"text","text":"all"}],"stop_reason":"end_turn"})", {"all", false}},
           Case{R"({"content":[{"type":"text","text":"half"}],"stop_reason":"max_tokens"})", {"half", true}},
           Case{R"({"content":[],"stop_reason":"refusal"})", {std::nullopt, false}}}) {
    AnthropicFixture f;
    f.anthropic.add_fault(FakeAnthropic::kMessagesPath, FakeFault::answer(200, c.body));
    EXPECT_EQ(f.provider.chat("hi").value(), c.reply) << c.body;
  }
}

TEST(AnthropicProvider, VoyageReplyShapes) {
  AnthropicFixture f;
  f.voyage.add_fault(FakeVoyage::kEmbeddingsPath, FakeFault::answer(200, R"({"object":"list"})"), 1);
  EXPECT_EQ(f.provider.embed({"a"}).error(), "Invalid response format");
  f.voyage.add_fault(FakeVoyage::kEmbeddingsPath,
                     FakeFault::answer(200, R"({"data":[{"index":1,"embedding":[2]},{"index":0}]})"), 1);
  auto batch = f.provider.embed({"a", "b"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  EXPECT_EQ(*batch, (EmbeddingBatch{std::nullopt, Embedding{2.0f}}));
}

}  // namespace
}  // namespace tavrin::ai
