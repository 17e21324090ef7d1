/*
 * Cleans one post's Markdown through a chat provider. `build_request` frames the Markdown after
 * the cleaning prompt, and `clean_single` skips the request for blank or short input and
 * interprets the reply. `clean_post` runs `clean_single` under `utils::with_retry_timeout`, which
 * supplies the `CallLimits` of each attempt.
 */
#include "pipeline/cleaner.h"

#include <fmt/format.h>

#include "prompts/cleaning.h"
#include "utils/unicode.h"

namespace tavrin::pipeline {

std::string ContentCleaner::build_request(std::string_view markdown) {
  return fmt::format("{}\n\n---\n\nINPUT MARKDOWN:\n\n{}\n\n---\n\nCLEANED MARKDOWN:", prompts::CLEANING_PROMPT,
                     markdown);
}

Result<CleanedText> ContentCleaner::clean_single(const ai::AIProvider& provider, std::string_view markdown,
                                                 const utils::CallLimits& limits) {
  // Checked before the size test, so short whitespace-only text counts as noise and is not
  // returned as is.
  if (utils::trim_white_space(markdown).empty()) return CleanedText{};
  // The size is measured untrimmed, so padding can push a short post over the limit and cause a
  // request.
  if (markdown.size() < kMinCleanableBytes) return CleanedText{std::string(markdown)};

  auto reply = provider.chat(build_request(markdown), limits);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  // Neither is the model's judgement on the post: taking a missing text for "noise only"
  // would drop the post, and a cut-off one would keep only the article's beginning.
  if (!reply->text) return tl::unexpected(std::string(kNoTextError));
  if (reply->truncated) return tl::unexpected(std::string(kTruncatedError));

  auto cleaned = utils::trim_white_space(*reply->text);
  // The comparison is exact after trimming: " SKIP\n" counts as noise only, but "skip" or "SKIP."
  // is kept as text.
  if (cleaned.empty() || cleaned == kSkipAnswer) return CleanedText{};
  return CleanedText{std::string(cleaned)};
}

Result<CleanedText> ContentCleaner::clean_post(const ai::AIProvider& provider, std::int64_t post_id,
                                               std::string_view markdown, const CleanRetry& retry) {
  return utils::with_retry_timeout(
      fmt::format("Clean post {}", post_id), kCleanAttempts, retry.attempt_timeout,
      [&](const utils::CallLimits& limits) { return clean_single(provider, markdown, limits); }, retry.sleep);
}

}  // namespace tavrin::pipeline
