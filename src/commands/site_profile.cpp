// get_site_profile: the profile the sync stored (see commands/sync.h).
#include "commands/sites.h"

namespace tavrin::commands {

// A missing confidence becomes JSON null, like the nullable text fields; site_id, detected_type
// and analyzed_at are always emitted as given.
json::OrderedJson to_json(const SiteProfileResponse& profile) {
  return {{"site_id", profile.site_id},
          {"detected_type", profile.detected_type},
          {"niche", json::nullable(profile.niche)},
          {"audience", json::nullable(profile.audience)},
          {"tone", json::nullable(profile.tone)},
          {"themes", json::nullable(profile.themes)},
          {"ai_confidence", profile.ai_confidence ? json::OrderedJson(*profile.ai_confidence) : json::OrderedJson()},
          {"analyzed_at", profile.analyzed_at}};
}

// A failed read is an error, while a site with no stored profile gives an empty optional, which
// the handler sends as null.
Result<std::optional<SiteProfileResponse>> get_site_profile(AppState& state, const std::string& site_id) {
  auto stored = db_err(state.db().get_site_profile(site_id));
  if (!stored) return tl::unexpected(stored.error());
  if (!*stored) return std::optional<SiteProfileResponse>();
  // The text fields are moved out of the stored record, which is not used afterwards;
  // ai_confidence is a plain optional number and is copied.
  auto& p = **stored;
  return SiteProfileResponse{std::move(p.site_id), std::move(p.detected_type), std::move(p.niche),
                             std::move(p.audience), std::move(p.tone),          std::move(p.themes),
                             p.ai_confidence,       std::move(p.analyzed_at)};
}

}  // namespace tavrin::commands
