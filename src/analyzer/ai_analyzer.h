// `AISiteAnalyzer` asks the chat model to describe a site (type, niche, audience, tone,
// themes, content style) from up to five sample posts. The sync folds the answer into the
// heuristic site profile; any failure here only means the heuristic profile stays as it is.
//
// Stateless: analyses of different sites may run at once; each draws its samples from
// the random source of the thread that runs it unless the caller passes one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "error.h"
#include "prompts/site_analyzer.h"
#include "storage/models/records.h"
#include "utils/retry.h"

namespace tavrin::analyzer {

inline constexpr std::size_t kSiteSampleCount = 5;
// A sample with less text than this (in bytes) tells the model nothing and is dropped.
inline constexpr std::size_t kMinSampleBytes = 50;
inline constexpr std::uint32_t kSiteAnalysisAttempts = 3;
inline constexpr std::chrono::milliseconds kSiteAnalysisAttemptTimeout = std::chrono::seconds(90);

using Random = std::mt19937_64;

// How the request is retried. Production uses the defaults; tests shorten the time-out
// and record the waits instead of sleeping.
struct SiteAnalysisRetry {
  std::chrono::milliseconds attempt_timeout = kSiteAnalysisAttemptTimeout;
  utils::Sleeper sleep;  // empty: waits for real
};

class AISiteAnalyzer {
 public:
  // The model's description of the site `site_name` from its stored `posts`. Fails with
  // "No posts available for analysis" for no posts, "Could not extract valid samples
  // from posts" when no sample has enough text, the last attempt's error text when the
  // request fails under the retry policy (label "Site analysis", 3 attempts of
  // `retry.attempt_timeout`; "timeout" when the last one timed out), and "Failed to parse
  // AI response as valid JSON" when the reply holds no analysis
  // (`SiteAnalyzerPrompt::parse_response`). One request, or up to three with retries.
  static Result<prompts::SiteAnalysis> analyze(const ai::AIProvider& provider, std::string_view site_name,
                                               const std::vector<storage::models::Post>& posts,
                                               const SiteAnalysisRetry& retry = {}, Random* random = nullptr);

  // Up to `count` samples, in the order they were chosen: up to three random posts of
  // type "post", one random "page" and one random "product" (each unless already
  // chosen), then random others until `count` are chosen. Each sample's content is the
  // post's clean text, else its Markdown, else its HTML without tags (every "<" to the
  // next ">" dropped, character references kept) with white space collapsed to single
  // blanks. A chosen post with under 50 bytes of content is dropped, not replaced.
  // Draws from `random`, or from the calling thread's random source when null.
  static std::vector<prompts::SamplePost> sample_posts(const std::vector<storage::models::Post>& posts,
                                                       std::size_t count, Random* random = nullptr);
};

}  // namespace tavrin::analyzer
