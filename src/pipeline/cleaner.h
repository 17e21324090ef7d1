// `ContentCleaner` asks the configured chat model to strip the noise WordPress pages carry
// around an article (shortcodes, related posts, share prompts, author boxes, navigation
// remnants, boilerplate) from one post's Markdown, so that its chunks describe the
// article itself. The model's reply is taken as it comes; nothing checks that headings or
// the language survived.
//
// Stateless: any number of cleanings may run at once through one shared provider.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "error.h"
#include "utils/call_limits.h"
#include "utils/retry.h"

namespace tavrin::pipeline {

// A post's Markdown shorter than this (in bytes, untrimmed) is clean already: no request.
inline constexpr std::size_t kMinCleanableBytes = 100;
// The model's whole answer (trimmed) for a post that is noise only.
inline constexpr std::string_view kSkipAnswer = "SKIP";

// A reply that is no cleaning: it lacks its text (a refusal, a blocked prompt, a model
// that spent its budget on reasoning), or the service cut it off at its output limit.
inline constexpr std::string_view kNoTextError = "The model's reply has no text";
inline constexpr std::string_view kTruncatedError = "The model's reply was cut off at its output limit";

inline constexpr std::uint32_t kCleanAttempts = 3;
inline constexpr std::chrono::milliseconds kCleanAttemptTimeout = std::chrono::seconds(90);

// How the cleaning of one post is retried. Production uses the defaults; tests shorten
// the time-out and record the waits instead of sleeping.
struct CleanRetry {
  std::chrono::milliseconds attempt_timeout = kCleanAttemptTimeout;
  utils::Sleeper sleep;  // empty: waits for real
};

// The cleaned text of a post, or nullopt when the post is noise only.
using CleanedText = std::optional<std::string>;

class ContentCleaner {
 public:
  // The request for `markdown`: the cleaning prompt, then "\n\n---\n\nINPUT
  // MARKDOWN:\n\n", the Markdown unchanged, and "\n\n---\n\nCLEANED MARKDOWN:".
  static std::string build_request(std::string_view markdown);

  // Cleans `markdown` with at most one chat request bounded by `limits`.
  // Whitespace-only Markdown is noise only; Markdown under 100 bytes comes back unchanged
  // without a request. Otherwise the reply, trimmed of white space, is the cleaned text,
  // unless it is empty or exactly "SKIP" (noise only). A failed request gives the
  // provider's error text; a reply without its text or cut off at the output limit is a
  // failure too (`kNoTextError`, `kTruncatedError`).
  static Result<CleanedText> clean_single(const ai::AIProvider& provider, std::string_view markdown,
                                          const utils::CallLimits& limits = {});

  // `clean_single` under the retry policy for one post: label "Clean post {post_id}", 3
  // attempts of `retry.attempt_timeout` each. A noise-only answer is a success and is
  // not retried. The error is the last attempt's text ("timeout" when it timed out).
  static Result<CleanedText> clean_post(const ai::AIProvider& provider, std::int64_t post_id,
                                        std::string_view markdown, const CleanRetry& retry = {});
};

}  // namespace tavrin::pipeline
