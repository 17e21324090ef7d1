/*
 * Builds a site's profile during the sync. A heuristic profile comes from the stored posts and is
 * refined by an AI analysis when a provider is configured; the result is saved and then summarised
 * for the sync's report. Every failure ends in a log line or an empty result rather than an error,
 * so the sync carries on.
 */
#include "commands/site_profiling.h"

#include "ai/configured_provider.h"
#include "analyzer/site_profile.h"
#include "logging.h"

namespace tavrin::commands {
namespace {

// Log lines go under the sync's target because this step runs as part of the sync.
constexpr std::string_view kTarget = "tavrin::commands::sync";

}  // namespace

json::OrderedJson to_json(const SiteProfileInfo& info) {
  return {{"detected_type", info.detected_type},
          {"niche", json::nullable(info.niche)},
          {"audience", json::nullable(info.audience)},
          {"tone", json::nullable(info.tone)},
          {"themes", json::nullable(info.themes)}};
}

std::optional<SiteProfileInfo> run_ai_site_profiling(AppState& state, const std::string& site_id,
                                                     const ai::ProviderEndpoints& endpoints,
                                                     const analyzer::SiteAnalysisRetry& retry) {
  const auto& db = state.db();
  auto site = db.get_site(site_id);
  // A failed read and a missing site are treated alike: no profile is built or stored.
  if (!site || !*site) return std::nullopt;
  auto posts = db.get_posts_for_site(site_id);
  if (!posts || posts->empty()) return std::nullopt;

  // The heuristic profile is built first so that a failed or absent AI step still leaves a profile
  // to store.
  auto profile = analyzer::SiteProfiler::analyze_with_wp_data(site_id, *posts, {});
  if (auto provider = ai::get_configured_provider_optional(db, endpoints)) {
    logging::info(kTarget, "Running AI site analysis for {}", (*site)->name);
    auto analysis = analyzer::AISiteAnalyzer::analyze(*provider, (*site)->name, *posts, retry);
    if (!analysis) {
      logging::warn(kTarget, "AI site analysis failed (using heuristics): {}", analysis.error());
    } else {
      logging::info(kTarget, "AI analysis complete: type={}, niche={}, confidence={}", analysis->site_type,
                    analysis->niche, analysis->confidence);
      // Only a successful analysis is merged; on failure the profile keeps its heuristic values.
      analyzer::SiteProfiler::merge_ai_analysis(profile, *analysis);
    }
  } else {
    logging::info(kTarget, "No AI provider configured, using heuristic profiling");
  }

  if (auto stored = db.upsert_site_profile(profile); !stored) {
    logging::warn(kTarget, "Failed to save site profile: {}", stored.error().message);
  }
  // The summary is returned even when the write above failed, so the sync can report a profile
  // that get_site_profile cannot read.
  return SiteProfileInfo{profile.detected_type, profile.niche, profile.audience, profile.tone, profile.themes};
}

}  // namespace tavrin::commands
