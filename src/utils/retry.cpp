/*
 * Classifies error texts and times retries for provider calls. run_with_retry loops over the
 * attempts. From the second attempt on, it waits for retry_delay of the previous error, through
 * the Sleeper or the thread itself. Each attempt gets new CallLimits with a deadline `timeout`
 * from its start. A success returns at once, a failure after the deadline is recorded as
 * "timeout", and a non-retryable error ends the loop.
 */
#include "utils/retry.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "logging.h"
#include "utils/ascii.h"

namespace tavrin::utils {

namespace {

constexpr std::string_view kTarget = "tavrin::utils::retry";
constexpr std::int64_t kRateLimitStepMs = 5000;
constexpr std::int64_t kMaxBackoffMs = 30000;

// Whether `text` holds "(" + code followed by ")" or a blank, as in "(429 Too Many Requests)".
bool has_status(std::string_view text, std::string_view code) {
  std::string opening = "(" + std::string(code);
  // The search resumes one byte past each hit, so "(4291) then (429)" still finds the second one.
  for (auto at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
    auto next = at + opening.size();
    if (next < text.size() && (text[next] == ')' || text[next] == ' ')) return true;
  }
  return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

}  // namespace

bool is_rate_limited(std::string_view error) {
  return has_status(error, "429") || ascii_lowercase(error).find("rate limit") != std::string::npos;
}

bool is_non_retryable(std::string_view error) {
  if (has_status(error, "401") || has_status(error, "403")) return true;
  return contains_any(ascii_lowercase(error),
                      {"unauthorized", "forbidden", "invalid api key", "invalid x-api-key", "api key required"});
}

std::chrono::milliseconds retry_delay(std::uint32_t attempt, std::string_view last_error) {
  // Worked values: for attempt 3 after a rate limit, retries_before is 2, so the wait is 10 s.
  // After another error the exponent is 1, giving 2 s. For attempt 7 the exponent is 5, giving 32
  // s, which is capped to 30 s.
  std::int64_t retries_before = attempt >= 2 ? attempt - 1 : 0;
  if (is_rate_limited(last_error)) return std::chrono::milliseconds(retries_before * kRateLimitStepMs);
  std::int64_t exponent = attempt >= 2 ? attempt - 2 : 0;
  if (exponent >= 15) return std::chrono::milliseconds(kMaxBackoffMs);  // 2^15 s is far past the cap
  return std::chrono::milliseconds(std::min<std::int64_t>(std::int64_t{1000} << exponent, kMaxBackoffMs));
}

std::string format_duration(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  // Whole seconds print as seconds, and 0 ms prints "0s". 1500 ms formats as "1.500", and
  // stripping the trailing zeros leaves "1.5s".
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string seconds = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (seconds.back() == '0') seconds.pop_back();
  return seconds + "s";
}

namespace detail {

std::optional<std::string> run_with_retry(std::string_view label, std::uint32_t max_attempts,
                                          std::chrono::milliseconds timeout,
                                          FunctionRef<std::optional<std::string>(const CallLimits&)> attempt,
                                          const Sleeper& sleep) {
  using Clock = std::chrono::steady_clock;
  std::string last_error;
  // With max_attempts of 0 no attempt runs and an empty error text comes back, so
  // with_retry_timeout yields an error with empty text, not a value.
  for (std::uint32_t k = 1; k <= max_attempts; ++k) {
    if (k >= 2) {
      auto delay = retry_delay(k, last_error);
      logging::warn(kTarget, "{} retry {}/{}, waiting {}", label, k, max_attempts, format_duration(delay));
      if (sleep) {
        sleep(delay);
      } else {
        std::this_thread::sleep_for(delay);
      }
    }

    CallLimits limits;
    // The deadline is taken after the wait, so the sleep never uses up the attempt's time.
    limits.deadline = Clock::now() + timeout;
    auto error = attempt(limits);
    // A success is returned even if it came after the deadline; the deadline is checked only on
    // failure.
    if (!error) return std::nullopt;

    if (Clock::now() >= *limits.deadline) {
      // The deadline stopped the attempt's requests; what they reported is not its cause.
      last_error = "timeout";
      logging::warn(kTarget, "{} attempt {} timed out after {}", label, k, format_duration(timeout));
      continue;
    }
    // This error chooses the next attempt's delay, so a rate limit here lengthens the next wait.
    last_error = std::move(*error);
    logging::warn(kTarget, "{} attempt {} failed: {}", label, k, last_error);
    if (is_non_retryable(last_error)) {
      logging::warn(kTarget, "{} failed with non-retryable error, aborting", label);
      return last_error;
    }
  }
  // Reached after the last attempt: the result is "timeout" or that attempt's own error text.
  return last_error;
}

}  // namespace detail

}  // namespace tavrin::utils
