// Anchor discovery: asks the chat model for a phrase of a source text that can carry a
// link to a target page, and reads its JSON answer. The analysis calls it once per
// candidate pair, several at a time through one shared provider, and then checks the
// phrase against the source itself (`anchor_checks.h`): a phrase returned here is only
// what the model claims.
//
// Stateless: any number of discoveries may run at once through one provider; each waits
// only for its own requests and back-off.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "error.h"
#include "utils/retry.h"

namespace tavrin::analyzer {

inline constexpr std::uint32_t kAnchorAttempts = 3;
inline constexpr std::chrono::milliseconds kAnchorAttemptTimeout = std::chrono::seconds(90);
// The model must be more confident than this for its phrase to count.
inline constexpr double kMinAnchorConfidence = 0.5;

// How a discovery is retried. Production uses the defaults; tests shorten the time-out
// and record the waits instead of sleeping.
struct AnchorRetry {
  std::chrono::milliseconds attempt_timeout = kAnchorAttemptTimeout;
  utils::Sleeper sleep;  // empty: waits for real
};

// An accepted anchor.
struct AnchorResult {
  std::string anchor;     // exactly as the model wrote it, not trimmed
  std::string reasoning;  // empty when the model gave none

  bool operator==(const AnchorResult&) const = default;
};

// The outcome of one discovery: an anchor, or none (the model found no good phrase or
// was not confident enough); a failure is the error.
using AnchorDiscovery = Result<std::optional<AnchorResult>>;

// The model's reply freed of what surrounds the JSON: trimmed of white space, then every
// leading "```json", every leading "```" and every trailing "```" removed, then trimmed
// again.
std::string_view clean_anchor_reply(std::string_view reply);

// Reads a reply: the cleaned reply must be exactly one JSON object whose "anchor" and
// "reasoning" are texts or null and whose "confidence" is a number or null (other keys
// are ignored, a key given twice is an error). An anchor is accepted when it is a
// non-empty text and the confidence is present and above 0.5; otherwise there is none.
// A reply that does not read fails with "Failed to parse LLM response: {reader's
// message} - Response: {cleaned reply}".
AnchorDiscovery read_anchor_reply(std::string_view reply);

// Asks `provider` for an anchor phrase in `source_text` for the target page (its title
// and the content of its chunk that matched), with `AnchorDiscoveryPrompt::build`, under
// the retry policy (label "Anchor discovery", 3 attempts of `retry.attempt_timeout`
// each), and reads the reply with `read_anchor_reply`. When every attempt fails, or one
// fails with an error no retry can cure, the error is the last attempt's text ("timeout"
// when it timed out).
AnchorDiscovery discover_anchor_with_llm(const ai::AIProvider& provider, std::string_view source_text,
                                         std::string_view target_title, std::string_view target_content,
                                         const AnchorRetry& retry = {});

}  // namespace tavrin::analyzer
