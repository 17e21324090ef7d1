// The sync's profiling step: the heuristic site profile, refined by the chat model's
// description of the site when a provider is configured, stored for get_site_profile.
// The step never fails the sync: whatever goes wrong leaves a log line and at worst no
// profile.
#pragma once

#include <optional>
#include <string>

#include "ai/factory.h"
#include "analyzer/ai_analyzer.h"
#include "jobs.h"
#include "json/json.h"

namespace tavrin::commands {

// The profile as the sync reports it; `themes` is the one text the themes were joined to.
struct SiteProfileInfo {
  std::string detected_type;
  std::optional<std::string> niche;
  std::optional<std::string> audience;
  std::optional<std::string> tone;
  std::optional<std::string> themes;

  bool operator==(const SiteProfileInfo&) const = default;
};
json::OrderedJson to_json(const SiteProfileInfo& info);

// Profiles the site from its stored posts (no profile and none returned when the site or
// its posts cannot be read, or it has no post), asks the configured provider (when there
// is one, reached through `endpoints`) to describe the site and merges its answer, then
// stores the profile (a failed write is only logged) and returns its summary.
std::optional<SiteProfileInfo> run_ai_site_profiling(AppState& state, const std::string& site_id,
                                                     const ai::ProviderEndpoints& endpoints = {},
                                                     const analyzer::SiteAnalysisRetry& retry = {});

}  // namespace tavrin::commands
