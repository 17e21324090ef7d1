/*
 * Exercises OpenAIProvider against FakeOpenAI, a local service that records every request and can
 * be scripted with fixed answers, slow replies, reversed item order, omitted embeddings and chat
 * replies. Each test builds a fresh fake, points a provider at the fake's base URL, and calls
 * embed, embed_single, complete or chat. It then checks both the returned value or error text and
 * what the fake received: path, method, exact body, headers and client port. Retry behaviour goes
 * through utils::with_retry_timeout, whose sleep callback here only records each requested delay
 * so the tests can compare the schedule.
 */
#include <gtest/gtest.h>

#include <set>

#include "ai/openai.h"
#include "support/fake_openai.h"
#include "support/fake_vectors.h"
#include "utils/retry.h"

namespace tavrin::ai {
namespace {

using namespace std::chrono_literals;
using testing::FakeFault;
using testing::FakeOpenAI;
using testing::fake_embedding;

// Passed to set_dimension so the fake answers with vectors of this length, and to fake_embedding
// so expected vectors are computed the same way and compared by value.
constexpr std::size_t kDimension = 8;

// Members are initialised in declaration order, so fake must stay above provider: the provider's
// initialiser reads the fake's key and base URL.
struct OpenAIFixture {
  FakeOpenAI fake;
  // The two nullopt arguments leave the embedding and chat models at their defaults, which the
  // body checks below rely on ("text-embedding-3-small", "gpt-5-mini").
  OpenAIProvider provider{fake.api_key(), std::nullopt, std::nullopt, fake.base_url()};
  OpenAIFixture() { fake.set_dimension(kDimension); }
};

// Gives distinct texts ("chunk text 0", "chunk text 1", ...) so every expected vector differs and
// any misplacement in the result shows up.
std::vector<std::string> numbered_texts(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("chunk text " + std::to_string(i));
  return texts;
}

TEST(OpenAIProvider, EmbedSendsOneRequestWithTheBatch) {
  OpenAIFixture f;
  auto batch = f.provider.embed({"first", "second"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0], fake_embedding("first", kDimension));
  EXPECT_EQ((*batch)[1], fake_embedding("second", kDimension));

  auto requests = f.fake.requests_to(FakeOpenAI::kEmbeddingsPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Compared as an exact string, so the serialiser must emit keys in this order ("input" before
  // "model") with no whitespace.
  EXPECT_EQ(requests[0].body, R"({"input":["first","second"],"model":"text-embedding-3-small"})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + f.fake.api_key());
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(OpenAIProvider, ConsecutiveRequestsShareAConnectionTheServiceKeepsOpen) {
  // remote_port identifies the client socket of each request. Under KeepAlive all three calls must
  // come from one port (one reused connection); when the fake closes after each answer, three
  // ports are expected.
  for (auto connections : {testing::Connections::KeepAlive, testing::Connections::CloseAfterEachAnswer}) {
    FakeOpenAI fake(connections);
    OpenAIProvider provider{fake.api_key(), std::nullopt, std::nullopt, fake.base_url()};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(provider.complete("Say hello.", {})) << i;
    auto requests = fake.requests_to(FakeOpenAI::kChatPath);
    ASSERT_EQ(requests.size(), 3u);
    std::set<int> ports;
    for (const auto& request : requests) ports.insert(request.remote_port);
    EXPECT_EQ(ports.size(), connections == testing::Connections::KeepAlive ? 1u : 3u);
  }
}

// With reversal the fake lists items last-to-first, so the provider must place each vector by the
// item's index rather than its position. The 50 texts still go out as one request.
TEST(OpenAIProvider, FiftyTextsComeBackInTheirOrderEvenWhenTheReplyIsShuffled) {
  for (bool reversed : {false, true}) {
    OpenAIFixture f;
    f.fake.reverse_items(reversed);
    auto texts = numbered_texts(50);
    auto batch = f.provider.embed(texts);
    ASSERT_TRUE(batch.has_value()) << batch.error();
    ASSERT_EQ(batch->size(), 50u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE((*batch)[i].has_value()) << i;
      EXPECT_EQ(*(*batch)[i], fake_embedding(texts[i], kDimension)) << "text " << i << " reversed " << reversed;
    }
    EXPECT_EQ(f.fake.requests().size(), 1u);
  }
}

// An empty list returns an empty batch at once; the fake's log must stay empty.
TEST(OpenAIProvider, EmptyInputSendsNothing) {
  OpenAIFixture f;
  auto batch = f.provider.embed({});
  ASSERT_TRUE(batch.has_value());
  EXPECT_TRUE(batch->empty());
  EXPECT_TRUE(f.fake.requests().empty());
}

// omit_embedding_at(1) drops the vector of the item for text 1. Reversal checks that the gap still
// lands in slot 1 as nullopt, not as an empty vector, while slots 0 and 2 are filled normally.
TEST(OpenAIProvider, AnItemWithoutEmbeddingIsAnEmptyEntryNotAnEmptyVector) {
  OpenAIFixture f;
  f.fake.omit_embedding_at(1);
  f.fake.reverse_items(true);
  auto batch = f.provider.embed({"a", "b", "c"});
  ASSERT_TRUE(batch.has_value()) << batch.error();
  ASSERT_EQ(batch->size(), 3u);
  EXPECT_EQ((*batch)[0], fake_embedding("a", kDimension));
  EXPECT_FALSE((*batch)[1].has_value());
  EXPECT_EQ((*batch)[2], fake_embedding("c", kDimension));

  // The single-text form reports the missing vector as an error.
  OpenAIFixture g;
  g.fake.omit_embedding_at(0);
  auto single = g.provider.embed_single("a");
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error(), "No embedding returned");
}

// Each case answers the embed request with status 200 and the given body. The cases pin down
// several rules. Non-numbers such as "x" and null become 0. Extra items are kept, giving 3 entries
// for 2 texts. An empty array becomes nullopt. When the index values do not number the items (both
// are 1), reply order is used. Structural mismatches give "Invalid response format", and a
// non-JSON body gives the decoder's own text.
TEST(OpenAIProvider, ReplyShapes) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<EmbeddingBatch> expected;
    std::string error;
  };
  std::vector<Case> cases{
      {"non-numbers become zero", R"({"data":[{"embedding":[1,"x",2.5,null,-3e-1],"index":0}]})",
       EmbeddingBatch{Embedding{1.0f, 0.0f, 2.5f, 0.0f, -0.3f}}, ""},
      {"more items than texts", R"({"data":[{"embedding":[1]},{"embedding":[2]},{"embedding":[3]}]})",
       EmbeddingBatch{Embedding{1.0f}, Embedding{2.0f}, Embedding{3.0f}}, ""},
      {"empty embedding array", R"({"data":[{"embedding":[],"index":0},{"embedding":[4],"index":1}]})",
       EmbeddingBatch{std::nullopt, Embedding{4.0f}}, ""},
      {"indices that do not number the items keep reply order",
       R"({"data":[{"embedding":[1],"index":1},{"embedding":[2],"index":1}]})",
       EmbeddingBatch{Embedding{1.0f}, Embedding{2.0f}}, ""},
      {"no data", R"({"object":"list"})", std::nullopt, "Invalid response format"},
      {"data not an array", R"({"data":{"embedding":[1]}})", std::nullopt, "Invalid response format"},
      {"not an object", R"([1,2])", std::nullopt, "Invalid response format"},
      {"not json", "<html>oops</html>", std::nullopt, "error decoding response body"},
  };
  // A fresh fixture per case, so only that case's single fault is installed.
  for (const auto& c : cases) {
    OpenAIFixture f;
    f.fake.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(200, c.body));
    auto batch = f.provider.embed({"a", "b"});
    if (c.expected) {
      ASSERT_TRUE(batch.has_value()) << c.name << ": " << batch.error();
      EXPECT_EQ(*batch, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(batch.has_value()) << c.name;
      EXPECT_EQ(batch.error(), c.error) << c.name;
    }
  }
}

// Covers five statuses. Embed errors read "OpenAI API error (<status line>): <body>" and
// completion errors read "OpenAI Completion error (...)". 529 has no standard reason phrase and
// shows "<unknown status code>". Under a 3-attempt policy, 401 and 403 are sent once, while 429
// and 5xx are sent three times with two waits between them: 5s then 10s for 429, 1s then 2s
// otherwise.
TEST(OpenAIProvider, StatusErrorsNameStatusReasonAndBodyAndDecideRetries) {
  struct Case {
    int status;
    const char* status_text;
    std::size_t attempts;  // requests sent under the retry policy with 3 attempts
    std::vector<std::chrono::milliseconds> waits;
  };
  const std::string body = R"({"error":{"message":"nope"}})";
  for (const auto& c : std::vector<Case>{{401, "401 Unauthorized", 1, {}},
                                         {403, "403 Forbidden", 1, {}},
                                         {429, "429 Too Many Requests", 3, {5s, 10s}},
                                         {500, "500 Internal Server Error", 3, {1s, 2s}},
                                         {529, "529 <unknown status code>", 3, {1s, 2s}}}) {
    OpenAIFixture f;
    f.fake.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(c.status, body));
    f.fake.add_fault(FakeOpenAI::kChatPath, FakeFault::answer(c.status, body));

    auto embedded = f.provider.embed({"a"});
    ASSERT_FALSE(embedded.has_value());
    EXPECT_EQ(embedded.error(), std::string("OpenAI API error (") + c.status_text + "): " + body);
    auto completed = f.provider.complete("hi");
    ASSERT_FALSE(completed.has_value());
    EXPECT_EQ(completed.error(), std::string("OpenAI Completion error (") + c.status_text + "): " + body);

    f.fake.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(c.status, body));
    // Counts the requests already logged so only the retry run's attempts are compared below.
    std::size_t before = f.fake.requests_to(FakeOpenAI::kEmbeddingsPath).size();
    std::vector<std::chrono::milliseconds> waits;
    // Arguments: label, 3 attempts and a 60s per-attempt timeout. The call lambda forwards the
    // policy's CallLimits to embed, and the sleep lambda only records the delay.
    auto retried = utils::with_retry_timeout(
        "Embed batch 0", 3, 60s,
        [&](const utils::CallLimits& limits) { return f.provider.embed({"a"}, limits); },
        [&](std::chrono::milliseconds delay) { waits.push_back(delay); });
    EXPECT_FALSE(retried.has_value());
    EXPECT_EQ(f.fake.requests_to(FakeOpenAI::kEmbeddingsPath).size() - before, c.attempts) << c.status;
    EXPECT_EQ(waits, c.waits) << c.status;
  }
}

// A key the fake does not accept yields 401 with a JSON error body, and is_non_retryable must
// classify that error text as not worth retrying.
TEST(OpenAIProvider, WrongKeyIsUnauthorized) {
  FakeOpenAI fake;
  OpenAIProvider provider("sk-wrong-key-000000", std::nullopt, std::nullopt, fake.base_url());
  auto batch = provider.embed({"a"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_TRUE(batch.error().starts_with("OpenAI API error (401 Unauthorized): {\"error\":")) << batch.error();
  EXPECT_TRUE(utils::is_non_retryable(batch.error()));
}

// The fake quotes the key back in a plain-text body. The embed error must show "[redacted]" in its
// place, and the completion error (status 400) must not contain the key anywhere.
TEST(OpenAIProvider, AKeyQuotedByTheServiceIsScrubbed) {
  OpenAIFixture f;
  std::string body = "Incorrect API key provided: " + f.fake.api_key() + ".";
  f.fake.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(401, body, "text/plain"));
  f.fake.add_fault(FakeOpenAI::kChatPath, FakeFault::answer(400, body, "text/plain"));
  auto batch = f.provider.embed({"a"});
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error(), "OpenAI API error (401 Unauthorized): Incorrect API key provided: [redacted].");
  auto reply = f.provider.complete("hi");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().find(f.fake.api_key()), std::string::npos) << reply.error();
}

TEST(OpenAIProvider, ConnectionFailureGivesTheClientsText) {
  const std::string key = "sk-unreachable-123456";
  // refused_base_url gives an address that refuses connections, so both calls fail before any HTTP
  // exchange and the error text comes from the HTTP client.
  OpenAIProvider provider(key, std::nullopt, std::nullopt, testing::refused_base_url());
  // (A refused connection's text never quotes the key; the quoting peer above shows the
  // redaction.)
  for (auto error : {provider.embed({"a"}).error(), provider.complete("hi").error()}) {
    EXPECT_TRUE(error.starts_with("connection failed")) << error;
  }
}

// Every chat body carries max_completion_tokens 16384, with keys in alphabetical order. Only the
// non-reasoning model gpt-4o adds temperature 0.3. The default chat model gpt-5-mini counts as
// reasoning, so it gets none. The prompt's quotes appear JSON-escaped.
TEST(OpenAIProvider, ChatBodyForReasoningAndOtherModels) {
  struct Case {
    std::optional<std::string> model;
    std::string expected_body;
  };
  const std::string messages = R"("messages":[{"content":"Say \"hi\"","role":"user"}])";
  for (const auto& c : std::vector<Case>{
           {std::nullopt, R"({"max_completion_tokens":16384,)" + messages + R"(,"model":"gpt-5-mini"})"},
           {"o3-mini", R"({"max_completion_tokens":16384,)" + messages + R"(,"model":"o3-mini"})"},
           {"gpt-4o", R"({"max_completion_tokens":16384,)" + messages + R"(,"model":"gpt-4o","temperature":0.3})"},
       }) {
    FakeOpenAI fake;
    fake.set_chat_reply("hi there");
    OpenAIProvider provider(fake.api_key(), std::nullopt, c.model, fake.base_url());
    auto reply = provider.complete("Say \"hi\"");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, "hi there");
    auto requests = fake.requests_to(FakeOpenAI::kChatPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, c.expected_body);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + fake.api_key());
  }
}

// The accepted names all begin with "gpt-5" or with "o" and a digit. The rejected "GPT-5" and
// "chatgpt-5" show the check is case-sensitive and tied to the start of the name, and "" is
// rejected.
TEST(OpenAIProvider, ReasoningModelNames) {
  for (const char* model : {"gpt-5", "gpt-5-mini", "gpt-5.1", "o1", "o1-mini", "o3", "o3-mini", "o4-mini"}) {
    EXPECT_TRUE(OpenAIProvider::is_reasoning_model(model)) << model;
  }
  for (const char* model : {"gpt-4o", "gpt-4.1-mini", "gpt-4o-mini", "GPT-5", "chatgpt-5", ""}) {
    EXPECT_FALSE(OpenAIProvider::is_reasoning_model(model)) << model;
  }
}

// complete treats a reply without usable text as success with "". This covers no choices, null or
// missing content, no choices key, and choices that is not an array.
TEST(OpenAIProvider, ChatRepliesWithoutTextGiveEmptyText) {
  for (const char* body : {R"({"choices":[]})", R"({"choices":[{"message":{"content":null}}]})",
                           R"({"choices":[{"message":{}}]})", R"({"id":"x"})", R"({"choices":{"0":1}})"}) {
    OpenAIFixture f;
    f.fake.add_fault(FakeOpenAI::kChatPath, FakeFault::answer(200, body));
    auto reply = f.provider.complete("hi");
    ASSERT_TRUE(reply.has_value()) << body << ": " << reply.error();
    EXPECT_EQ(*reply, "") << body;
  }
}

// chat keeps what complete flattens. The text is nullopt when no content string exists (null
// content with a refusal, or no choices), but "" when the content is an empty string. The flag is
// true only when finish_reason is "length".
TEST(OpenAIProvider, ChatTellsAMissingTextAndAnAnswerCutOffAtTheLimit) {
  struct Case {
    const char* body;
    ChatReply reply;
  };
  for (const auto& c : {
           Case{R"({"choices":[{"message":{"content":"all"},"finish_reason":"stop"}]})", {"all", false}},
           Case{R"({"choices":[{"message":{"content":"the first half"},"finish_reason":"length"}]})",
                {"the first half", true}},
           // A reasoning model that spent its whole budget thinking.
           Case{R"({"choices":[{"message":{"content":""},"finish_reason":"length"}]})", {"", true}},
           Case{R"({"choices":[{"message":{"content":null,"refusal":"I can't"},"finish_reason":"stop"}]})",
                {std::nullopt, false}},
           Case{R"({"choices":[]})", {std::nullopt, false}}}) {
    OpenAIFixture f;
    f.fake.add_fault(FakeOpenAI::kChatPath, FakeFault::answer(200, c.body));
    // value() is used because every case here is a successful 200 reply.
    EXPECT_EQ(f.provider.chat("hi").value(), c.reply) << c.body;
  }
}

TEST(OpenAIProvider, AReplySlowerThanTheDeadlineIsAbandoned) {
  OpenAIFixture f;
  // The fake delays its answer by 30s, far beyond the 200ms deadline set below.
  f.fake.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::slow(30s));
  auto started = std::chrono::steady_clock::now();
  utils::CallLimits limits;
  limits.deadline = started + 200ms;
  auto batch = f.provider.embed({"a"}, limits);
  ASSERT_FALSE(batch.has_value());
  EXPECT_TRUE(batch.error().starts_with("operation timed out")) << batch.error();
  // The request stopped at its deadline instead of waiting for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(OpenAIProvider, RetryPolicyTimesOutSlowAttemptsAndStopsThem) {
  // A 150ms per-attempt timeout against a 30s-slow fake makes all three attempts time out. The
  // final error is the policy's own "timeout", not the client's text, and the waits follow the 1s
  // then 2s schedule.
  OpenAIFixture f;
  f.fake.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::slow(30s));
  std::vector<std::chrono::milliseconds> waits;
  auto started = std::chrono::steady_clock::now();
  auto result = utils::with_retry_timeout(
      "Embed batch 0", 3, 150ms, [&](const utils::CallLimits& limits) { return f.provider.embed({"a"}, limits); },
      [&](std::chrono::milliseconds delay) { waits.push_back(delay); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "timeout");
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));
  EXPECT_EQ(f.fake.requests_to(FakeOpenAI::kEmbeddingsPath).size(), 3u);
  // 3s of recorded waits plus three short attempts must stay well under 20s; a 30s reply would
  // break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

// Names and defaults per provider: ProviderDefaults in provider_test.cpp.
TEST(OpenAIProvider, AnEmptyModelNameIsKeptNotDefaulted) {
  // Empty strings, unlike nullopt, are kept as given. The embedding dimension still comes out as
  // 1536 for the empty model name. No base URL is passed, and no request is made.
  OpenAIProvider provider("k", "", "");
  EXPECT_EQ(provider.embedding_model(), "");
  EXPECT_EQ(provider.chat_model(), "");
  EXPECT_EQ(provider.embedding_dimension(), 1536u);
}

}  // namespace
}  // namespace tavrin::ai
