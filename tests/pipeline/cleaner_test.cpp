/*
 * Checks how ContentCleaner turns a post's Markdown into cleaned text through a chat provider: the
 * pinned prompt, the exact request text, which inputs are answered without a request, how a reply
 * is trimmed and read, and how clean_post retries. ScriptedProvider answers from a script and
 * records the prompts, the call count and each request's limits. RetryRecorder hands clean_post a
 * CleanRetry whose sleeper only records its waits, so retry tests run without real delays.
 * CleanedText is compared both with a string and with std::nullopt, where nullopt means there is
 * nothing to keep.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/cleaner.h"
#include "pipeline/hasher.h"
#include "prompts/cleaning.h"
#include "support/log_capture.h"
#include "support/recording_sleeper.h"
#include "support/scripted_provider.h"

namespace tavrin::pipeline {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::LogCapture;
using testing::ScriptedProvider;

// Two provider errors in the provider's own wording. CleanPostRetry shows that the 500 one is
// retried through every attempt, while the 401 one ends clean_post after its first call.
const std::string k500 = "OpenAI Completion error (500 Internal Server Error): upstream";
const std::string k401 = "OpenAI Completion error (401 Unauthorized): bad key";

// A Markdown text of exactly `size` bytes.
std::string markdown_of(std::size_t size) {
  // The heading is followed by repeated "word " and the result is cut to size. For example,
  // markdown_of(12): the 9 heading bytes plus "word " make 14, resize keeps "# Title\n\nwor", and
  // the last byte becomes '.', giving "# Title\n\nwo.".
  std::string text = "# Title\n\n";
  while (text.size() < size) text += "word ";
  text.resize(size);
  // Overwriting the last byte keeps the text from ending in a space, so it has no trailing
  // whitespace.
  text.back() = '.';
  return text;
}

// Builds the CleanRetry for clean_post from a per-attempt timeout and the recorder's sleeper,
// whose requested waits then land in `waits`. The default timeout is the cleaner's own
// kCleanAttemptTimeout.
struct RetryRecorder : testing::RecordingSleeper {
  CleanRetry retry(milliseconds timeout = kCleanAttemptTimeout) { return CleanRetry{timeout, sleeper()}; }
};

TEST(CleaningPrompt, IsTheFixedText) {
  // One pin of the whole text: any edit to the prompt changes its digest.
  EXPECT_EQ(ContentHasher::hash(prompts::CLEANING_PROMPT),
            "91c09efbc0ac23aceb082303be82ac19877807d1d263a4f707492af57ff7c20d");
}

// build_request puts the Markdown between the prompt and two labelled separators without trimming
// it, and clean_single sends exactly that string as its only prompt.
TEST(ContentCleaner, RequestFramesTheUntrimmedMarkdown) {
  // The expected request keeps the leading and trailing whitespace, so any trimming before sending
  // fails the comparison; the 126-byte input is above the length at which a request is made.
  std::string markdown = "\n  " + markdown_of(120) + "  \n";
  std::string expected = std::string(prompts::CLEANING_PROMPT) + "\n\n---\n\nINPUT MARKDOWN:\n\n" + markdown +
                         "\n\n---\n\nCLEANED MARKDOWN:";
  EXPECT_EQ(ContentCleaner::build_request(markdown), expected);

  ScriptedProvider provider(std::string("cleaned"));
  ASSERT_TRUE(ContentCleaner::clean_single(provider, markdown));
  EXPECT_EQ(provider.prompts(), std::vector<std::string>{expected});
}

struct InputCase {
  const char* name;
  std::string markdown;
  CleanedText expected;
  std::size_t requests;
};

// Makes gtest print the case by its name rather than dumping the struct's bytes in failure
// messages.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class CleanerInput : public ::testing::TestWithParam<InputCase> {};

// The provider always answers "from the model", so any other expected value with zero requests
// shows that the cleaner decided without asking.
TEST_P(CleanerInput, DecidesWhetherToAsk) {
  const auto& c = GetParam();
  ScriptedProvider provider(std::string("from the model"));
  auto cleaned = ContentCleaner::clean_single(provider, c.markdown);
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
  EXPECT_EQ(*cleaned, c.expected);
  EXPECT_EQ(provider.calls(), c.requests);
}

// 99 bytes: one letter among spaces is still short and comes back as it is.
const std::string kSparse99 = std::string(49, ' ') + "a" + std::string(49, ' ');

// Blank input gives nullopt without a request, even 305 bytes of spaces, newlines, a tab and a
// no-break space, so blankness is tested before length. Non-blank input under 100 bytes comes back
// untouched, and 100 bytes is the first length that is sent.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CleanerInput,
    ::testing::Values(InputCase{"empty", "", std::nullopt, 0},
                      InputCase{"whitespace_only_long", std::string(300, ' ') + "\n\t\n" + "\u00A0", std::nullopt, 0},
                      InputCase{"bytes_99_unchanged", markdown_of(99), markdown_of(99), 0},
                      InputCase{"sparse_99_unchanged_untrimmed", kSparse99, kSparse99, 0},
                      InputCase{"bytes_100_sent", markdown_of(100), std::string("from the model"), 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  std::string reply;
  CleanedText expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class CleanerReply : public ::testing::TestWithParam<ReplyCase> {};

// A 400-byte input is always above the request threshold, so every case makes exactly one call.
TEST_P(CleanerReply, IsTrimmedAndReadForTheSkipAnswer) {
  const auto& c = GetParam();
  ScriptedProvider provider(c.reply);
  auto cleaned = ContentCleaner::clean_single(provider, markdown_of(400));
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
  EXPECT_EQ(*cleaned, c.expected);
  EXPECT_EQ(provider.calls(), 1u);
}

// The reply is trimmed of ASCII and Unicode whitespace, including no-break, ideographic and
// line-separator spaces. After that, only the exact upper-case word SKIP, or nothing at all, means
// nullopt; any other text comes back trimmed and otherwise unchanged.
INSTANTIATE_TEST_SUITE_P(
    Replies, CleanerReply,
    ::testing::Values(ReplyCase{"skip", "SKIP", std::nullopt},
                      ReplyCase{"skip_padded", "\n\n  SKIP \n", std::nullopt},
                      ReplyCase{"skip_lower_case_is_text", "skip", std::string("skip")},
                      ReplyCase{"skip_with_stop_is_text", "SKIP.", std::string("SKIP.")},
                      ReplyCase{"skip_inside_text_is_text", "SKIP this\nand that", std::string("SKIP this\nand that")},
                      ReplyCase{"empty", "", std::nullopt},
                      ReplyCase{"whitespace_only", "   \n\t \n", std::nullopt},
                      ReplyCase{"blank_lines_trimmed", "\n\n# Title\n\nBody text.\n\n", std::string("# Title\n\nBody text.")},
                      ReplyCase{"unicode_space_trimmed", "\u00A0\u3000Body\u2028", std::string("Body")}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing provider result becomes the cleaner's error character for character, with no wrapping.
TEST(ContentCleaner, ProviderErrorComesBackVerbatim) {
  ScriptedProvider provider{Result<std::string>(tl::unexpect, k500)};
  auto cleaned = ContentCleaner::clean_single(provider, markdown_of(200));
  ASSERT_FALSE(cleaned.has_value());
  EXPECT_EQ(cleaned.error(), k500);
}

// A reply without its text, or one cut off at the output limit, is no judgement on the
// post: the cleaning failed (and the post falls back to its Markdown), whatever the text.
TEST(ContentCleaner, AReplyWithoutItsTextOrCutOffIsAFailure) {
  // ChatReply is built as {text, cut off}. A missing text is reported as kNoTextError even when
  // the reply is also cut off, and a cut-off reply fails as kTruncatedError even when its text is
  // SKIP or empty.
  struct Case {
    const char* name;
    ai::ChatReply reply;
    std::string_view error;
  };
  for (const auto& c : {Case{"no_text", {std::nullopt, false}, kNoTextError},
                        Case{"no_text_and_cut_off", {std::nullopt, true}, kNoTextError},
                        Case{"cut_off_empty", {std::string(), true}, kTruncatedError},
                        Case{"cut_off_skip", {std::string("SKIP"), true}, kTruncatedError},
                        Case{"cut_off_text", {std::string("# Title\n\nThe first half"), true}, kTruncatedError}}) {
    SCOPED_TRACE(c.name);
    // replying scripts a whole ChatReply, so the missing-text and cut-off states reach the
    // cleaner, which the string constructor cannot express.
    auto provider = ScriptedProvider::replying(c.reply);
    auto cleaned = ContentCleaner::clean_single(provider, markdown_of(400));
    ASSERT_FALSE(cleaned.has_value());
    EXPECT_EQ(cleaned.error(), c.error);
  }
  auto whole = ScriptedProvider::replying({std::string("  whole text "), false});
  EXPECT_EQ(ContentCleaner::clean_single(whole, markdown_of(400)).value(), std::string("whole text"));
}

// A 500 on the first attempt and text on the second: clean_post returns the second reply after one
// recorded 1-second wait, and logs under the post id it was given.
TEST(ContentCleaner, CleanPostRetriesUnderItsLabelWithNinetySecondAttempts) {
  LogCapture log;
  RetryRecorder sleeper;
  auto provider = ScriptedProvider::in_order({tl::unexpected(k500), std::string("second try")});
  // The recorder does not really sleep, so both attempts start between these two readings, and
  // these readings bound each attempt's deadline of start plus 90 seconds.
  auto before = std::chrono::steady_clock::now();
  auto cleaned = ContentCleaner::clean_post(provider, 42, markdown_of(300), sleeper.retry());
  auto after = std::chrono::steady_clock::now();

  ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
  EXPECT_EQ(*cleaned, "second try");
  EXPECT_EQ(sleeper.waits, std::vector<milliseconds>{1s});
  EXPECT_TRUE(log.contains("Clean post 42 attempt 1 failed: " + k500));
  EXPECT_TRUE(log.contains("Clean post 42 retry 2/3, waiting 1s"));
  // Each attempt's request is bounded by its own 90-second deadline.
  auto limits = provider.limits();
  ASSERT_EQ(limits.size(), 2u);
  for (const auto& limit : limits) {
    ASSERT_TRUE(limit.deadline.has_value());
    EXPECT_GE(*limit.deadline, before + 90s);
    EXPECT_LE(*limit.deadline, after + 90s);
  }
}

// One clean_post run: a script consumed in call order, the number of calls expected, the waits
// recorded between attempts, and the final result.
struct RetryCase {
  const char* name;
  std::vector<Result<std::string>> script;  // empty: every attempt runs out of its 20 ms
  std::size_t attempts;
  std::vector<milliseconds> waits;
  Result<CleanedText> expected;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class CleanPostRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(CleanPostRetry, AttemptsAndResult) {
  const auto& c = GetParam();
  RetryRecorder sleeper;
  // An empty script selects a provider that answers nothing before the deadline, paired with 20 ms
  // attempts so the three timeouts cost little real time.
  auto provider = c.script.empty() ? ScriptedProvider::until_deadline() : ScriptedProvider::in_order(c.script);
  auto cleaned = ContentCleaner::clean_post(provider, 7, markdown_of(300),
                                            c.script.empty() ? sleeper.retry(20ms) : sleeper.retry());
  EXPECT_EQ(cleaned, c.expected);
  EXPECT_EQ(provider.calls(), c.attempts);
  EXPECT_EQ(sleeper.waits, c.waits);
}

// Waits grow from 1s to 2s across three attempts, and a one-entry 500 script still serves all
// three calls. A 401 or a SKIP answer ends after one call with no wait, and SKIP gives an empty
// CleanedText. Attempts that all run out of time end in the error "timeout".
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanPostRetry,
    ::testing::Values(
        RetryCase{"server_errors_use_all_attempts", {tl::unexpected(k500)}, 3, {1s, 2s}, tl::unexpected(k500)},
        RetryCase{"unauthorized_stops_at_once", {tl::unexpected(k401), std::string("never")}, 1, {},
                  tl::unexpected(k401)},
        // Noise only is an answer, not a failure: no second request.
        RetryCase{"skip_is_not_retried", {std::string("SKIP"), std::string("never")}, 1, {}, CleanedText{}},
        RetryCase{"attempts_out_of_time_end_in_timeout", {}, 3, {1s, 2s}, tl::unexpected(std::string("timeout"))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::pipeline
