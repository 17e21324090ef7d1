#include <gtest/gtest.h>

#include "ai/gemini.h"
#include "support/fake_gemini.h"
#include "support/fake_vectors.h"
#include "support/log_capture.h"

namespace tavrin::ai {
namespace {

using testing::FakeFault;
using testing::FakeGemini;
using testing::fake_embedding;

struct GeminiFixture {
  FakeGemini fake;
  GeminiProvider provider{fake.api_key(), std::nullopt, std::nullopt, fake.base_url()};
};

TEST(GeminiProvider, EmbedSendsOneRequestPerTextInOrder) {
  GeminiFixture f;
  auto batch = f.provider.embed({"one", "two", "three"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  ASSERT_EQ(batch->size(), 3u);
  EXPECT_EQ((*batch)[0], fake_embedding("one", 8));
  EXPECT_EQ((*batch)[1], fake_embedding("two", 8));
  EXPECT_EQ((*batch)[2], fake_embedding("three", 8));

  auto requests = f.fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> texts;
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, FakeGemini::embed_path("text-embedding-004"));
    EXPECT_EQ(request.query(), "key=" + f.fake.api_key());
    EXPECT_FALSE(request.header("Authorization").has_value());
    EXPECT_FALSE(request.header("x-goog-api-key").has_value());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[0].body, R"({"content":{"parts":[{"text":"one"}]},"model":"models/text-embedding-004"})");
  EXPECT_EQ(requests[2].body, R"({"content":{"parts":[{"text":"three"}]},"model":"models/text-embedding-004"})");
}

TEST(GeminiProvider, FirstFailureEndsTheBatch) {
  GeminiFixture f;
  f.fake.add_fault(FakeGemini::embed_path("text-embedding-004"),
                   FakeFault::answer(503, R"({"error":{"code":503}})").from_request(1));
  auto batch = f.provider.embed({"one", "two", "three"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error(), R"(Gemini API error (503 Service Unavailable): {"error":{"code":503}})");
  EXPECT_EQ(f.fake.requests().size(), 2u);
}

TEST(GeminiProvider, AReplyWithoutValuesIsAnEmptyEntry) {
  GeminiFixture f;
  f.fake.add_fault(FakeGemini::embed_path("text-embedding-004"),
                   FakeFault::answer(200, R"({"embedding":{}})").from_request(1), 1);
  auto batch = f.provider.embed({"one", "two", "three"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  ASSERT_EQ(batch->size(), 3u);
  EXPECT_EQ((*batch)[0], fake_embedding("one", 8));
  EXPECT_FALSE((*batch)[1].has_value());
  EXPECT_EQ((*batch)[2], fake_embedding("three", 8));
}

TEST(GeminiProvider, NoErrorTextOrLogLineCarriesTheKeyOrTheAddress) {
  testing::LogCapture log;
  const std::string key = "AIzaSecret0123456789xyz";
  GeminiProvider refused(key, std::nullopt, std::nullopt, testing::refused_base_url());
  FakeGemini fake(key);
  GeminiProvider quoting(key, std::nullopt, std::nullopt, fake.base_url());
  fake.add_fault(FakeGemini::embed_path("text-embedding-004"),
                 FakeFault::answer(400, "request to " + fake.base_url() + FakeGemini::embed_path("text-embedding-004") +
                                            "?key=" + key + " refused"));
  fake.add_fault(FakeGemini::generate_path("gemini-2.5-flash"), FakeFault::broken_body());

  std::vector<std::string> errors{refused.embed({"a"}).error(), refused.complete("hi").error(),
                                  quoting.embed({"a"}).error(), quoting.complete("hi").error()};
  EXPECT_TRUE(errors[0].starts_with("connection failed")) << errors[0];
  EXPECT_EQ(errors[2], "Gemini API error (400 Bad Request): request to [redacted] refused");
  EXPECT_EQ(errors[3], "error decoding response body");
  for (const auto& error : errors) {
    EXPECT_EQ(error.find(key), std::string::npos) << error;
    EXPECT_EQ(error.find("key="), std::string::npos) << error;
  }
  EXPECT_FALSE(log.mentions(key));
}

TEST(GeminiProvider, WrongKeyIsAStatusError) {
  FakeGemini fake;
  GeminiProvider provider("AIzaWrong000000000", std::nullopt, std::nullopt, fake.base_url());
  auto batch = provider.embed({"a"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_TRUE(batch.error().starts_with("Gemini API error (400 Bad Request): ")) << batch.error();
  EXPECT_NE(batch.error().find("API key not valid"), std::string::npos);
  EXPECT_EQ(batch.error().find("AIzaWrong000000000"), std::string::npos);
}

TEST(GeminiProvider, ModelNamesCannotReshapeTheAddress) {
  FakeGemini fake;
  GeminiProvider provider(fake.api_key(), "evil/x?key=OTHER#", std::nullopt, fake.base_url());
  (void)provider.embed({"a"});
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/v1beta/models/evil%2Fx%3Fkey%3DOTHER%23:embedContent?key=" + fake.api_key());
  EXPECT_EQ(requests[0].query(), "key=" + fake.api_key());
}

TEST(GeminiProvider, CompleteSendsGenerateContent) {
  GeminiFixture f;
  f.fake.set_reply("pong");
  auto reply = f.provider.complete("ping");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "pong");
  auto requests = f.fake.requests_to(FakeGemini::generate_path("gemini-2.5-flash"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"contents":[{"parts":[{"text":"ping"}]}],"generationConfig":{"maxOutputTokens":8192,"temperature":0.3}})");
  EXPECT_EQ(requests[0].query(), "key=" + f.fake.api_key());
}

TEST(GeminiProvider, RepliesWithoutTextGiveEmptyText) {
  for (const char* body : {R"({"candidates":[]})", R"({"candidates":[{"content":{"parts":[]}}]})",
                           R"({"candidates":[{"finishReason":"SAFETY"}]})", R"({"promptFeedback":{}})"}) {
    GeminiFixture f;
    f.fake.add_fault(FakeGemini::generate_path("gemini-2.5-flash"), FakeFault::answer(200, body));
    auto reply = f.provider.complete("hi");
    ASSERT_TRUE(reply.has_value()) << body;
    EXPECT_EQ(*reply, "") << body;
  }
}

TEST(GeminiProvider, ChatTellsAMissingTextAndAnAnswerCutOffAtTheLimit) {
  struct Case {
    const char* body;
    ChatReply reply;
  };
  for (const auto& c : {
           Case{R"({"candidates":[{"content":{"parts":[{"text":"all"}]},"finishReason":"STOP"}]})", {"all", false}},
           Case{R"({"candidates":[{"content":{"parts":[{"text":"half"}]},"finishReason":"MAX_TOKENS"}]})",
                {"half", true}},
           // A blocked prompt comes back without candidates.
           Case{R"({"promptFeedback":{"blockReason":"SAFETY"}})", {std::nullopt, false}}}) {
    GeminiFixture f;
    f.fake.add_fault(FakeGemini::generate_path("gemini-2.5-flash"), FakeFault::answer(200, c.body));
    EXPECT_EQ(f.provider.chat("hi").value(), c.reply) << c.body;
  }
}

}  // namespace
}  // namespace tavrin::ai
