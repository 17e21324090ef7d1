// Bounded retries for requests to AI providers: `with_retry_timeout` gives each attempt
// its own time-out, waits between attempts (longer after a rate limit) and gives up at
// once on errors a retry cannot cure (a wrong or missing key, a refused request).
//
// Each attempt receives `CallLimits` with its deadline; the operation must pass them to
// every HTTP request it sends, so a timed-out attempt stops instead of running on. The
// wait between attempts goes through a `Sleeper`, which tests replace.
// Stateless: any number of calls may run at once on different threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "error.h"
#include "utils/call_limits.h"
#include "utils/function_ref.h"

namespace tavrin::utils {

// Waits for the given time. An empty Sleeper waits for real on the calling thread.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Whether an error text reports a rate limit: the status 429 in a provider's parenthesised
// status ("(429)" or "(429 Too Many Requests)"), or the words "rate limit" in any case.
bool is_rate_limited(std::string_view error);

// Whether an error text reports a failure no retry can cure: the status 401 or 403 in a
// parenthesised status, or "unauthorized", "forbidden", "invalid api key", "invalid
// x-api-key" or "api key required" in any case.
bool is_non_retryable(std::string_view error);

// The wait before attempt `attempt` (2 or more) when the previous one failed with
// `last_error`: (attempt - 1) × 5 s after a rate limit, otherwise 2^(attempt - 2) s
// capped at 30 s.
std::chrono::milliseconds retry_delay(std::uint32_t attempt, std::string_view last_error);

// A duration as the retry log lines print it: "1s", "90s", "250ms", "1.5s".
std::string format_duration(std::chrono::milliseconds duration);

namespace detail {

// Runs the attempts; `attempt` returns nullopt on success or the error text. Returns
// nullopt once an attempt succeeded, else the final error text.
std::optional<std::string> run_with_retry(std::string_view label, std::uint32_t max_attempts,
                                          std::chrono::milliseconds timeout,
                                          FunctionRef<std::optional<std::string>(const CallLimits&)> attempt,
                                          const Sleeper& sleep);

}  // namespace detail

// Calls `operation(limits)` up to `max_attempts` times until one attempt succeeds, each
// attempt bounded by `timeout` from its start. Returns the first value, or the error text
// of the last attempt: "timeout" when it timed out, or at once the text of a
// non-retryable error. `operation` returns a Result<T> (error text); it is called anew for
// every attempt. An attempt that fails after its deadline has passed counts as timed out.
// Logs a warning for each failed attempt and each wait, under the label.
template <class F>
auto with_retry_timeout(std::string_view label, std::uint32_t max_attempts, std::chrono::milliseconds timeout,
                        F&& operation, const Sleeper& sleep = {}) -> std::invoke_result_t<F&, const CallLimits&> {
  using R = std::invoke_result_t<F&, const CallLimits&>;
  static_assert(std::is_same_v<typename R::error_type, std::string>, "the operation must return a Result<T>");
  std::optional<R> value;
  auto error = detail::run_with_retry(
      label, max_attempts, timeout,
      [&](const CallLimits& limits) -> std::optional<std::string> {
        R result = operation(limits);
        if (!result) return std::move(result.error());
        value.emplace(std::move(result));
        return std::nullopt;
      },
      sleep);
  if (value) return std::move(*value);
  return R(tl::unexpect, std::move(error).value_or(std::string()));
}

}  // namespace tavrin::utils
