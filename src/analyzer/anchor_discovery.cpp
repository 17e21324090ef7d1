/*
 * Builds the anchor prompt, sends it through the retry helper, strips code fences from the reply
 * and decodes it as JSON into an optional anchor. `discover_anchor_with_llm` calls
 * `read_anchor_reply`, which runs `clean_anchor_reply` and then `json::decode_text` with
 * `read_response`. A reply that does not decode is an error. An empty or low-confidence answer is
 * a success with no anchor.
 */
#include "analyzer/anchor_discovery.h"

#include <fmt/format.h>

#include "json/field_reader.h"
#include "prompts/anchor_discovery.h"
#include "utils/unicode.h"

namespace tavrin::analyzer {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// The members of the model's answer; all optional, null reads as missing.
struct AnchorResponse {
  std::optional<std::string> anchor;
  std::optional<std::string> reasoning;
  std::optional<double> confidence;
};

AnchorResponse read_response(const json::Json& value) {
  json::FieldReader fields(value);
  AnchorResponse response;
  response.anchor = fields.optional_string("anchor");
  response.reasoning = fields.optional_string("reasoning");
  // "confidence" is read by hand: null or absent leaves it empty, and any other non-number rejects
  // the reply by throwing `DecodeError`.
  if (auto confidence = value.find("confidence"); confidence != value.end() && !confidence->is_null()) {
    if (!confidence->is_number()) throw json::DecodeError("invalid type for `confidence`, expected f64");
    response.confidence = confidence->get<double>();
  }
  return response;
}

}  // namespace

std::string_view clean_anchor_reply(std::string_view reply) {
  std::string_view text = utils::trim_white_space(reply);
  while (text.starts_with(kJsonFence)) text.remove_prefix(kJsonFence.size());
  while (text.starts_with(kFence)) text.remove_prefix(kFence.size());
  while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  return utils::trim_white_space(text);
}

AnchorDiscovery read_anchor_reply(std::string_view reply) {
  std::string_view cleaned = clean_anchor_reply(reply);
  auto response = json::decode_text(cleaned, read_response);
  if (!response) {
    return tl::unexpected(fmt::format("Failed to parse LLM response: {} - Response: {}", response.error(), cleaned));
  }
  // The confidence must be strictly above the bound: 0.5 is refused and 0.51 accepted. An anchor
  // without any confidence is refused too.
  bool accepted = response->anchor && !response->anchor->empty() && response->confidence &&
                  *response->confidence > kMinAnchorConfidence;
  // A refusal is still a success: the result holds an empty optional, not an error.
  if (!accepted) return std::optional<AnchorResult>{};
  return AnchorResult{std::move(*response->anchor), response->reasoning.value_or(std::string())};
}

AnchorDiscovery discover_anchor_with_llm(const ai::AIProvider& provider, std::string_view source_text,
                                         std::string_view target_title, std::string_view target_content,
                                         const AnchorRetry& retry) {
  std::string prompt = prompts::AnchorDiscoveryPrompt::build(source_text, target_title, target_content);
  auto reply = utils::with_retry_timeout(
      "Anchor discovery", kAnchorAttempts, retry.attempt_timeout,
      [&](const utils::CallLimits& limits) { return provider.complete(prompt, limits); }, retry.sleep);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  return read_anchor_reply(*reply);
}

}  // namespace tavrin::analyzer
