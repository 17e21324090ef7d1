/*
 * Tests `with_retry_timeout` and its helpers without real waiting. A scripted operation returns a
 * canned error or a success on each attempt and records the CallLimits it receives. A recording
 * sleeper collects the requested waits instead of sleeping. Table cases check the waits and the
 * final result; further tests cover log lines, per-attempt deadlines, timeouts reported as
 * "timeout", error classification, the delay schedule and duration text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.h"
#include "utils/retry.h"

namespace tavrin::utils {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::LogCapture;

// Records every wait instead of waiting.
struct RecordingSleeper {
  std::vector<milliseconds> waits;
  // The lambda captures `this`, so the RecordingSleeper must outlive every call to the sleeper it
  // returns.
  Sleeper sleeper() {
    return [this](milliseconds delay) { waits.push_back(delay); };
  }
};

// An operation that answers from a script, one entry per attempt: an error text, or
// nullopt for success (the value is the attempt number).
struct ScriptedOperation {
  std::vector<std::optional<std::string>> script;
  std::vector<CallLimits> seen;

  Result<int> operator()(const CallLimits& limits) {
    seen.push_back(limits);
    // `at` throws if the retry makes more attempts than the script has entries, which fails the
    // test rather than reading past the end.
    const auto& step = script.at(seen.size() - 1);
    if (step) return tl::unexpected(*step);
    // On success the value is the 1-based attempt number, so a success on the third try returns 3.
    return static_cast<int>(seen.size());
  }
};

std::size_t count_warnings_starting(const LogCapture& log, std::string_view prefix) {
  std::size_t count = 0;
  for (const auto& entry : log.entries()) {
    // Only WARN entries count, so the retry warnings can be counted apart from messages at other
    // levels.
    if (entry.level == "WARN" && entry.message.starts_with(prefix)) ++count;
  }
  return count;
}

struct RetryCase {
  const char* name;
  std::vector<std::optional<std::string>> script;
  std::vector<milliseconds> expected_waits;
  std::optional<int> expected_value;
  std::string expected_error;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryScript : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryScript, WaitsAndResult) {
  const auto& c = GetParam();
  RecordingSleeper sleeper;
  ScriptedOperation operation{c.script, {}};
  auto result = with_retry_timeout("Embed batch 0", 3, 60s, operation, sleeper.sleeper());

  EXPECT_EQ(sleeper.waits, c.expected_waits);
  if (c.expected_value) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, *c.expected_value);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected_error);
  }
  // Every attempt except the last is followed by exactly one wait, so attempts = waits + 1.
  EXPECT_EQ(operation.seen.size(), c.expected_waits.size() + 1);
}

const std::string k429 = "OpenAI API error (429 Too Many Requests): slow down";
const std::string k500 = "OpenAI API error (500 Internal Server Error): oops";
const std::string k401 = "OpenAI API error (401 Unauthorized): {\"error\":{}}";

// Waits after a rate limit are 5s and then 10s; after other errors they are 1s and then 2s. With 3
// attempts, a script of errors only returns the last error's text, as "rate limit" shows. A
// non-retryable error stops at once with no wait and leaves the rest of the script unused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryScript,
    ::testing::Values(
        RetryCase{"rate_limited_status", {k429, k429, std::nullopt}, {5s, 10s}, 3, ""},
        RetryCase{"rate_limit_words", {"Provider says: Rate Limit exceeded", "RATE LIMIT", "rate limit"},
                  {5s, 10s}, std::nullopt, "rate limit"},
        RetryCase{"server_error_backs_off", {k500, k500, k500}, {1s, 2s}, std::nullopt, k500},
        RetryCase{"success_on_second", {k500, std::nullopt}, {1s}, 2, ""},
        RetryCase{"first_try", {std::nullopt}, {}, 1, ""},
        RetryCase{"unauthorized_aborts", {k401, std::nullopt}, {}, std::nullopt, k401},
        RetryCase{"forbidden_words_abort", {"Voyage AI API key required for Anthropic embeddings"}, {},
                  std::nullopt, "Voyage AI API key required for Anthropic embeddings"},
        // The wait follows the error just before it, not the first one.
        RetryCase{"wait_follows_last_error", {k500, k429, std::nullopt}, {1s, 10s}, 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Retry, LogsOfANonRetryableFailure) {
  LogCapture log;
  RecordingSleeper sleeper;
  ScriptedOperation operation{{k401}, {}};
  auto result = with_retry_timeout("Anchor discovery", 3, 90s, operation, sleeper.sleeper());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(log.contains("Anchor discovery attempt 1 failed: " + k401));
  EXPECT_TRUE(log.contains("Anchor discovery failed with non-retryable error, aborting"));
  // A non-retryable error logs the failure and the abort, but never a "retry" line.
  EXPECT_EQ(count_warnings_starting(log, "Anchor discovery retry"), 0u);
}

TEST(Retry, LogsOfRetries) {
  LogCapture log;
  RecordingSleeper sleeper;
  ScriptedOperation operation{{k429, k500, std::nullopt}, {}};
  ASSERT_TRUE(with_retry_timeout("Clean post 7", 3, 90s, operation, sleeper.sleeper()));
  EXPECT_TRUE(log.contains("Clean post 7 attempt 1 failed: " + k429));
  // "retry 2/3" numbers the attempt about to start out of the total. The wait follows the error
  // just before it: 5s after the 429, then only 2s after the 500.
  EXPECT_TRUE(log.contains("Clean post 7 retry 2/3, waiting 5s"));
  EXPECT_TRUE(log.contains("Clean post 7 attempt 2 failed: " + k500));
  EXPECT_TRUE(log.contains("Clean post 7 retry 3/3, waiting 2s"));
  // Success logs nothing further.
  EXPECT_EQ(count_warnings_starting(log, "Clean post 7"), 4u);
}

TEST(Retry, EachAttemptGetsItsOwnDeadline) {
  RecordingSleeper sleeper;
  ScriptedOperation operation{{k500, k500, std::nullopt}, {}};
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(with_retry_timeout("Site analysis", 3, 90s, operation, sleeper.sleeper()));
  ASSERT_EQ(operation.seen.size(), 3u);
  for (const auto& limits : operation.seen) {
    ASSERT_TRUE(limits.deadline.has_value());
    // Each deadline is set when its attempt starts: no earlier than 90s after the test began, and
    // no later than 90s after now. The order checks below show later attempts never get earlier
    // deadlines.
    EXPECT_GE(*limits.deadline, before + 90s);
    EXPECT_LE(*limits.deadline, std::chrono::steady_clock::now() + 90s);
  }
  EXPECT_LE(*operation.seen[0].deadline, *operation.seen[1].deadline);
  EXPECT_LE(*operation.seen[1].deadline, *operation.seen[2].deadline);
}

// An operation that honours its deadline the way an HTTP request does: it runs until the
// deadline and then fails with the client's own text.
Result<int> wait_for_deadline(const CallLimits& limits) {
  // Really sleeps until the deadline, so the test takes real time of about three times 20ms.
  std::this_thread::sleep_until(*limits.deadline);
  return tl::unexpected(std::string("operation timed out (Operation timed out after 20 milliseconds)"));
}

TEST(Retry, TimedOutAttemptsBecomeTimeout) {
  LogCapture log;
  RecordingSleeper sleeper;
  auto result = with_retry_timeout("Embed batch 2", 3, 20ms, wait_for_deadline, sleeper.sleeper());
  ASSERT_FALSE(result.has_value());
  // Attempts that run into their deadline are reported as "timeout" instead of the operation's own
  // text. They back off like server errors, with 1s and then 2s.
  EXPECT_EQ(result.error(), "timeout");
  EXPECT_EQ(sleeper.waits, (std::vector<milliseconds>{1s, 2s}));
  EXPECT_TRUE(log.contains("Embed batch 2 attempt 1 timed out after 20ms"));
  EXPECT_TRUE(log.contains("Embed batch 2 attempt 3 timed out after 20ms"));
  EXPECT_TRUE(log.contains("Embed batch 2 retry 2/3, waiting 1s"));
  EXPECT_EQ(count_warnings_starting(log, "Embed batch 2 attempt"), 3u);
  // Timed-out attempts are logged as "timed out", never with "failed:".
  EXPECT_FALSE(log.mentions("failed:"));
}

TEST(Retry, TimeoutThenSuccess) {
  RecordingSleeper sleeper;
  int calls = 0;
  auto result = with_retry_timeout(
      "Anchor discovery", 3, 20ms,
      [&](const CallLimits& limits) -> Result<std::string> {
        // The first call runs into its deadline. `map` turns the int result into the string result
        // type while keeping its error.
        if (++calls == 1) return wait_for_deadline(limits).map([](int) { return std::string(); });
        return std::string("anchor");
      },
      sleeper.sleeper());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "anchor");
  EXPECT_EQ(sleeper.waits, (std::vector<milliseconds>{1s}));
}

TEST(RetryClassify, RateLimited) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const auto& c : std::vector<Case>{
           {"Voyage AI API error (429 Too Many Requests): {}", true},
           {"status (429)", true},
           {"first (4290) then (429 Too Many Requests)", true},
           {"(4290)", false},
           {"ends with (429", false},
           {"429 Too Many Requests", false},
           {"You hit the RATE LIMIT", true},
           {"ratelimit", false},
           {"timeout", false},
       }) {
    // "(429" counts only when something other than a digit follows it. "(4290)", an unclosed
    // "(429" at the end and a bare "429" without the parenthesis do not count. The words "rate
    // limit" count in any letter case, but not when written without their space.
    EXPECT_EQ(is_rate_limited(c.text), c.expected) << c.text;
  }
}

TEST(RetryClassify, NonRetryable) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const auto& c : std::vector<Case>{
           {"OpenAI API error (401 Unauthorized): {}", true},
           {"Gemini API error (403 Forbidden): {}", true},
           {"status (401)", true},
           {"(4010) and (4031)", false},
           {"Anthropic API error (400 Bad Request): invalid x-api-key", true},
           {"Invalid API Key supplied", true},
           {"Voyage AI API key required for Anthropic embeddings", true},
           {"request was Forbidden by policy", true},
           {"OpenAI API error (500 Internal Server Error): {}", false},
           {"OpenAI API error (429 Too Many Requests): {}", false},
           {"timeout", false},
       }) {
    // "(401" and "(403" count when a non-digit follows. Key problems and "Forbidden" count as
    // words in any letter case, even under a 400 status. Server errors, rate limits and timeouts
    // stay retryable.
    EXPECT_EQ(is_non_retryable(c.text), c.expected) << c.text;
  }
}

TEST(RetryDelay, Schedule) {
  std::vector<milliseconds> backoff;
  // `k` is the number of the attempt about to start. Backoff is 2^(k−2) seconds capped at 30s: k =
  // 2 gives 1s, and k = 7 would give 32s, so it is cut to 30s.
  for (std::uint32_t k = 2; k <= 9; ++k) backoff.push_back(retry_delay(k, "boom"));
  EXPECT_EQ(backoff, (std::vector<milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
  // Even a huge attempt number gives the cap rather than an overflowed shift.
  EXPECT_EQ(retry_delay(4'000'000'000u, "boom"), 30s);

  EXPECT_EQ(retry_delay(2, "(429)"), 5s);
  EXPECT_EQ(retry_delay(3, "(429)"), 10s);
  // After a rate limit the wait is 5s × (k − 1) with no cap. For k = 4,000,000,000 that is
  // 3,999,999,999 × 5000 ms, which needs 64-bit arithmetic.
  EXPECT_EQ(retry_delay(9, "(429)"), 40s);  // no cap after a rate limit
  EXPECT_EQ(retry_delay(4'000'000'000u, "rate limit"), milliseconds(std::int64_t{3'999'999'999} * 5000));
}

TEST(RetryDelay, DurationText) {
  EXPECT_EQ(format_duration(1s), "1s");
  EXPECT_EQ(format_duration(90s), "90s");
  EXPECT_EQ(format_duration(250ms), "250ms");
  // Whole seconds print as "Ns" and fractional seconds as a decimal. Durations under a second
  // print in ms, and zero prints as "0s".
  EXPECT_EQ(format_duration(1500ms), "1.5s");
  EXPECT_EQ(format_duration(0ms), "0s");
}

}  // namespace
}  // namespace tavrin::utils
