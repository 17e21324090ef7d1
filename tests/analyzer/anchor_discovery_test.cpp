/*
 * Exercises anchor discovery step by step. read_anchor_reply turns a model's raw text into an
 * anchor, into no anchor, or into a parse error. The anchor checks then decide whether a phrase
 * may become an opportunity. discover_anchor_with_llm sends the built prompt through a provider
 * and retries failed requests. ScriptedProvider supplies canned replies and records prompts, call
 * limits and call counts. RetryRecorder swaps the retry sleeper for one that only records its
 * waits, so retry tests run without real delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "analyzer/anchor_checks.h"
#include "analyzer/anchor_discovery.h"
#include "pipeline/link_inserter.h"
#include "prompts/anchor_discovery.h"
#include "support/log_capture.h"
#include "support/recording_sleeper.h"
#include "support/result_printer.h"
#include "support/scripted_provider.h"

namespace tavrin::analyzer {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedProvider;

// The same chunk as Markdown and as HTML. The occurrence and heading checks read the Markdown, and
// the linkability check reads the HTML. "Brewing" appears only in the heading of both.
const std::string kSource = "## Brewing\n\nFresh coffee beans keep their aroma in an airtight jar.";
const std::string kSourceHtml = "<h2>Brewing</h2><p>Fresh coffee beans keep their aroma in an airtight jar.</p>";

// Builds a reply with its members in the order anchor, reasoning, confidence. All three values are
// pasted in raw, so callers pass quoted strings for text or bare JSON such as null, 42 or an
// object. For example, reply("\"jar\"") gives {"anchor": "jar", "reasoning": "matches the target",
// "confidence": 0.9}, and 0.9 clears the confidence threshold.
std::string reply(std::string_view anchor_json, std::string_view confidence = "0.9",
                  std::string_view reasoning = "\"matches the target\"") {
  return "{\"anchor\": " + std::string(anchor_json) + ", \"reasoning\": " + std::string(reasoning) +
         ", \"confidence\": " + std::string(confidence) + "}";
}

// Expected result for an accepted anchor. The default reasoning equals the one reply() writes, so
// the two compare equal without repeating it.
AnchorDiscovery anchor(std::string text, std::string reasoning = "matches the target") {
  return std::optional<AnchorResult>(AnchorResult{std::move(text), std::move(reasoning)});
}
// A successful read that found nothing, as distinct from an error.
const AnchorDiscovery kNoAnchor = std::optional<AnchorResult>{};

// A reply and what reading it gives: an anchor, none, or (error set) a parse failure
// whose text quotes the cleaned reply.
struct ReplyCase {
  const char* name;
  std::string reply;
  AnchorDiscovery expected;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReadAnchorReply : public ::testing::TestWithParam<ReplyCase> {};

// An expected value that holds an anchor or no anchor is compared whole. Only an error sends a
// case down the second path. There the parser's own message in the middle is left unchecked; only
// the fixed prefix and the cleaned reply quoted at the end are required.
TEST_P(ReadAnchorReply, AsTheModelWasAsked) {
  const auto& c = GetParam();
  auto read = read_anchor_reply(c.reply);
  if (c.expected) {
    EXPECT_EQ(read, c.expected);
    return;
  }
  ASSERT_FALSE(read) << c.name;
  EXPECT_TRUE(read.error().starts_with("Failed to parse LLM response: ")) << read.error();
  EXPECT_TRUE(read.error().ends_with(" - Response: " + std::string(clean_anchor_reply(c.reply)))) << read.error();
}

// Its text is never compared. Being an error is what routes a case to the prefix and suffix
// checks.
const AnchorDiscovery kParseError = tl::unexpected(std::string());

// Tolerated: surrounding blank lines and code fences, even repeated lowercase "```json" tags. Not
// tolerated: an upper-case tag, prose before or after the object, a second object, or an array.
// Unknown members are ignored, a missing reasoning reads as empty, and the anchor keeps its own
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Sloppy, ReadAnchorReply,
    ::testing::Values(
        ReplyCase{"bare_object", reply("\"coffee beans\""), anchor("coffee beans")},
        ReplyCase{"blank_lines_around", "\n\n " + reply("\"coffee beans\"") + "\n\n", anchor("coffee beans")},
        ReplyCase{"json_fence", "```json\n" + reply("\"coffee beans\"") + "\n```", anchor("coffee beans")},
        ReplyCase{"bare_fence", "```\n" + reply("\"coffee beans\"") + "\n```", anchor("coffee beans")},
        ReplyCase{"repeated_fences", "```json```json```\n" + reply("\"coffee beans\"") + "\n``````",
                  anchor("coffee beans")},
        ReplyCase{"capital_language_tag", "```JSON\n" + reply("\"coffee beans\"") + "\n```", kParseError},
        ReplyCase{"prose_before", "Here is my answer: " + reply("\"coffee beans\""), kParseError},
        ReplyCase{"prose_after", reply("\"coffee beans\"") + "\nI hope this helps!", kParseError},
        ReplyCase{"two_objects", reply("\"coffee beans\"") + reply("\"jar\""), kParseError},
        ReplyCase{"no_json", "No good anchor here.", kParseError},
        ReplyCase{"empty_reply", "", kParseError},
        ReplyCase{"array", "[" + reply("\"coffee beans\"") + "]", kParseError},
        ReplyCase{"extra_members", "{\"anchor\": \"jar\", \"confidence\": 0.7, \"notes\": [1, {\"x\": null}]}",
                  anchor("jar", "")},
        ReplyCase{"anchor_keeps_its_spaces", reply("\"  coffee beans \""), anchor("  coffee beans ")}));

INSTANTIATE_TEST_SUITE_P(
    Members, ReadAnchorReply,
    ::testing::Values(
        ReplyCase{"duplicate_anchor", "{\"anchor\": \"jar\", \"anchor\": \"coffee beans\", \"confidence\": 0.9}",
                  kParseError},
        ReplyCase{"duplicate_confidence", "{\"anchor\": \"jar\", \"confidence\": 0.1, \"confidence\": 0.9}", kParseError},
        ReplyCase{"confidence_as_text", reply("\"coffee beans\"", "\"0.9\""), kParseError},
        ReplyCase{"anchor_as_number", reply("42"), kParseError},
        ReplyCase{"anchor_as_object", reply("{\"text\": \"jar\"}"), kParseError},
        ReplyCase{"reasoning_as_list", reply("\"jar\"", "0.9", "[\"a\"]"), kParseError},
        ReplyCase{"null_anchor", reply("null", "0"), kNoAnchor},
        ReplyCase{"the_prompt_s_own_no_answer",
                  "{\"anchor\": null, \"reasoning\": \"no suitable phrase found\", \"confidence\": 0}", kNoAnchor},
        ReplyCase{"missing_anchor", "{\"reasoning\": \"x\", \"confidence\": 0.9}", kNoAnchor},
        ReplyCase{"empty_anchor", reply("\"\""), kNoAnchor},
        ReplyCase{"confidence_at_the_threshold", reply("\"coffee beans\"", "0.5"), kNoAnchor},
        ReplyCase{"confidence_above_the_threshold", reply("\"coffee beans\"", "0.51"), anchor("coffee beans")},
        ReplyCase{"integer_confidence", reply("\"coffee beans\"", "1"), anchor("coffee beans")},
        ReplyCase{"null_confidence", reply("\"coffee beans\"", "null"), kNoAnchor},
        ReplyCase{"missing_confidence", "{\"anchor\": \"coffee beans\", \"reasoning\": \"x\"}", kNoAnchor},
        ReplyCase{"missing_reasoning", "{\"anchor\": \"coffee beans\", \"confidence\": 0.8}", anchor("coffee beans", "")},
        ReplyCase{"null_reasoning", reply("\"coffee beans\"", "0.8", "null"), anchor("coffee beans", "")},
        ReplyCase{"invalid_utf8", reply("\"caf\xC3\""), kParseError},
        ReplyCase{"escaped_unicode", reply("\"caf\\u00e9\""), anchor("caf\u00E9")}));

// A four-million-character anchor comes back whole. Three million nested opening brackets end in
// the usual parse error rather than in a result.
TEST(ReadAnchorReply, SeveralMegabytes) {
  std::string long_anchor(4'000'000, 'x');
  EXPECT_EQ(read_anchor_reply(reply("\"" + long_anchor + "\"")), anchor(long_anchor));
  auto garbage = read_anchor_reply(std::string(3'000'000, '['));
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().starts_with("Failed to parse LLM response: "));
}

// Whatever the model answers, a phrase reaches an opportunity only when it occurs in the
// source chunk and can take a link in the source HTML.
struct AcceptanceCase {
  const char* name;
  std::string reply;
  bool accepted;
};

void PrintTo(const AcceptanceCase& c, std::ostream* os) { *os << c.name; }

class AnchorAcceptance : public ::testing::TestWithParam<AcceptanceCase> {};

// The checks run in the order of the && chain. So the occurrence, heading and linkability checks
// only see a reply that parsed and named an anchor.
TEST_P(AnchorAcceptance, OnlyPhrasesOfTheSourceSurvive) {
  const auto& c = GetParam();
  auto found = read_anchor_reply(c.reply);
  bool accepted = found && *found && anchor_occurs_in(kSource, (*found)->anchor) &&
                  !is_anchor_in_heading(kSource, (*found)->anchor) &&
                  pipeline::LinkInserter::count_linkable_occurrences(kSourceHtml, (*found)->anchor) > 0;
  EXPECT_EQ(accepted, c.accepted);
}

// Letter case is ignored by the checks, since "COFFEE Beans" passes. A paraphrase, a word
// fragment, a heading word, blanks, markup and a 100,000-character run each fail some check. Low
// confidence and invalid UTF-8 already fail in the read.
INSTANTIATE_TEST_SUITE_P(
    Hostile, AnchorAcceptance,
    ::testing::Values(AcceptanceCase{"phrase_of_the_source", reply("\"coffee beans\""), true},
                      AcceptanceCase{"other_letter_case", reply("\"COFFEE Beans\""), true},
                      AcceptanceCase{"absent_from_the_source", reply("\"espresso machine\""), false},
                      AcceptanceCase{"paraphrase", reply("\"fresh beans of coffee\""), false},
                      AcceptanceCase{"from_the_heading", reply("\"Brewing\""), false},
                      AcceptanceCase{"part_of_a_word", reply("\"ee bea\""), false},
                      AcceptanceCase{"only_blanks", reply("\"  \""), false},
                      AcceptanceCase{"over_long", reply("\"" + std::string(100'000, 'a') + "\""), false},
                      AcceptanceCase{"markup", reply("\"<p>Fresh coffee\""), false},
                      AcceptanceCase{"low_confidence", reply("\"coffee beans\"", "0.2"), false},
                      AcceptanceCase{"invalid_utf8", reply("\"coffee beans\xFF\""), false}));

// retry() pairs a per-attempt timeout with the recorder's sleeper, so every wait a retry makes
// lands in waits instead of blocking the test.
struct RetryRecorder : testing::RecordingSleeper {
  AnchorRetry retry(std::chrono::milliseconds timeout = kAnchorAttemptTimeout) { return {timeout, sleeper()}; }
};

// In the tests below, an error of this 500 form is retried and one of this 401 form is not.
const std::string k500 = "OpenAI Completion error (500 Internal Server Error): upstream";
const std::string k401 = "OpenAI Completion error (401 Unauthorized): bad key";

// One successful reply means one request, and no wait. The request carries exactly the prompt that
// AnchorDiscoveryPrompt::build makes for these arguments, with a deadline set in its call limits.
TEST(DiscoverAnchor, SendsThePromptOnceAndReadsTheReply) {
  ScriptedProvider provider(reply("\"coffee beans\""));
  RetryRecorder waits;
  auto found = discover_anchor_with_llm(provider, kSource, "Bean storage", "How to store beans.", waits.retry());
  EXPECT_EQ(found, anchor("coffee beans"));
  EXPECT_EQ(provider.prompts(),
            std::vector<std::string>{prompts::AnchorDiscoveryPrompt::build(kSource, "Bean storage", "How to store beans.")});
  ASSERT_TRUE(provider.limits().front().deadline);
  EXPECT_TRUE(waits.waits.empty());
}

// Two failures and then a success make three calls, with waits of 1s and then 2s: the delay
// doubles between attempts. The log numbers each retry against the three attempts.
TEST(DiscoverAnchor, RetriesFailedRequests) {
  auto provider = ScriptedProvider::in_order({tl::unexpected(k500), tl::unexpected(k500), reply("\"jar\"")});
  RetryRecorder waits;
  testing::LogCapture log;
  EXPECT_EQ(discover_anchor_with_llm(provider, kSource, "t", "c", waits.retry()), anchor("jar"));
  EXPECT_EQ(provider.calls(), 3u);
  EXPECT_EQ(waits.waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));
  EXPECT_TRUE(log.contains("Anchor discovery attempt 1 failed: " + k500));
  EXPECT_TRUE(log.contains("Anchor discovery retry 2/3, waiting 1s"));
}

// There are three attempts at most, and the last error is returned as it is. The 401 error stops
// after one call. A provider that never answers lets each 20ms attempt reach its deadline, so all
// three fail and the result is "timeout".
TEST(DiscoverAnchor, GivesUpWithTheLastError) {
  RetryRecorder waits;
  ScriptedProvider failing{Result<std::string>(tl::unexpected(k500))};
  EXPECT_EQ(discover_anchor_with_llm(failing, kSource, "t", "c", waits.retry()), tl::unexpected(k500));
  EXPECT_EQ(failing.calls(), 3u);

  ScriptedProvider refused{Result<std::string>(tl::unexpected(k401))};
  EXPECT_EQ(discover_anchor_with_llm(refused, kSource, "t", "c", waits.retry()), tl::unexpected(k401));
  EXPECT_EQ(refused.calls(), 1u);

  auto silent = ScriptedProvider::until_deadline();
  EXPECT_EQ(discover_anchor_with_llm(silent, kSource, "t", "c", waits.retry(20ms)),
            tl::unexpected(std::string("timeout")));
  EXPECT_EQ(silent.calls(), 3u);
}

// A reply that arrives but cannot be parsed is an error, returned after the first call without a
// retry.
TEST(DiscoverAnchor, AnUnreadableReplyIsNotRetried) {
  ScriptedProvider provider(std::string("Sure! The anchor is coffee beans."));
  RetryRecorder waits;
  auto found = discover_anchor_with_llm(provider, kSource, "t", "c", waits.retry());
  EXPECT_FALSE(found);
  EXPECT_EQ(provider.calls(), 1u);
}

// Discoveries share one provider and wait for their own requests only: three started
// together are all in flight at once.
TEST(DiscoverAnchor, ConcurrentDiscoveriesShareOneProvider) {
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  int most = 0;
  // Each call blocks until three calls are in flight together. The 10s limit makes a run that
  // sends requests one at a time end with most below 3 instead of hanging. Only the prompt titled
  // "one" is answered with "one", so each thread's result shows it received its own reply.
  ScriptedProvider provider([&](std::string_view prompt, const utils::CallLimits&) -> Result<std::string> {
    std::unique_lock lock(mutex);
    most = std::max(most, ++in_flight);
    changed.notify_all();
    changed.wait_for(lock, 10s, [&] { return most == 3; });
    --in_flight;
    std::string title = prompt.find("Title: one") != std::string_view::npos ? "one" : "other";
    return reply("\"" + title + "\"");
  });
  std::vector<AnchorDiscovery> results(3);
  std::vector<std::thread> threads;
  const char* titles[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    // No retry settings are passed, so the defaults apply.
    threads.emplace_back([&, i] { results[i] = discover_anchor_with_llm(provider, kSource, titles[i], "c"); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most, 3);
  EXPECT_EQ(results[0], anchor("one"));
  EXPECT_EQ(results[1], anchor("other"));
  EXPECT_EQ(provider.calls(), 3u);
}

}  // namespace
}  // namespace tavrin::analyzer
