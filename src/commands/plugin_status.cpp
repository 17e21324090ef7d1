// get_plugin_status: the companion plugin's state for one site, asked live when possible
// and cached in the site's capability row, else read from that row.
#include "commands/plugin_cache.h"
#include "commands/sites.h"
#include "logging.h"
#include "storage/secrets/secret_store.h"
#include "time/rfc3339.h"
#include "wordpress/client.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::sites";

// installed and checked_at come in separately because the live path and the cached path derive
// them differently.
PluginStatus status_of(const storage::models::SitePluginCapabilities& row, bool installed,
                       std::optional<std::string> checked_at, std::int32_t builder_post_count) {
  return {installed,
          row.plugin_version,
          row.supports_bricks,
          row.supports_elementor,
          row.supports_wpbakery,
          row.supports_beaver,
          row.bricks_detected,
          row.elementor_detected,
          row.wpbakery_detected,
          row.beaver_detected,
          std::move(checked_at),
          builder_post_count};
}

}  // namespace

// An absent version or check time goes out as null.
json::OrderedJson to_json(const PluginStatus& s) {
  return {{"installed", s.installed},
          {"plugin_version", json::nullable(s.plugin_version)},
          {"supports_bricks", s.supports_bricks},
          {"supports_elementor", s.supports_elementor},
          {"supports_wpbakery", s.supports_wpbakery},
          {"supports_beaver", s.supports_beaver},
          {"bricks_detected", s.bricks_detected},
          {"elementor_detected", s.elementor_detected},
          {"wpbakery_detected", s.wpbakery_detected},
          {"beaver_detected", s.beaver_detected},
          {"checked_at", json::nullable(s.checked_at)},
          {"builder_post_count", s.builder_post_count}};
}

// Builder posts are counted and the site is loaded before any probe. Either failure aborts, and an
// unknown site gives "Site not found" before the password is read.
Result<PluginStatus> get_plugin_status(AppState& state, const std::string& site_id) {
  auto& db = state.db();
  auto builder_posts = db_err(db.count_builder_posts_for_site(site_id));
  if (!builder_posts) return tl::unexpected(builder_posts.error());
  auto site = db_err(db.get_site(site_id));
  if (!site) return tl::unexpected(site.error());
  if (!*site) return tl::unexpected(std::string("Site not found"));

  // Without a readable password there is nothing to ask: the cached row answers.
  auto password = storage::SecretStore::get_wp_password(db, site_id);
  // Both the lookup and the stored value must be present.
  if (password && *password) {
    wordpress::WpClient client((*site)->base_url, (*site)->username, **password);
    // The probe has three outcomes. An error is logged, and the cached row answers. An empty or
    // not-ok answer counts as not installed. An ok answer counts as installed, with its version
    // and capabilities.
    auto answer = client.check_tavrin_plugin();
    if (!answer) {
      logging::warn(kTarget, "Plugin probe failed for {}: {} - falling back to cache", (*site)->name,
                    answer.error());
    } else {
      bool installed = *answer && (*answer)->ok;
      auto row = installed ? capability_row(site_id, (*answer)->plugin_version, (*answer)->capabilities,
                                            time::now_rfc3339())
                           : capability_row(site_id, std::nullopt, {}, time::now_rfc3339());
      // A failed cache write is only logged; the live answer is still returned.
      if (auto cached = db.upsert_plugin_capabilities(row); !cached) {
        logging::warn(kTarget, "Failed to cache plugin capabilities: {}", cached.error().message);
      }
      // checked_at comes from a fresh now_rfc3339 call, so it can differ slightly from the time
      // stored in the row.
      return status_of(row, installed, time::now_rfc3339(), *builder_posts);
    }
  }

  auto cached = db_err(db.get_plugin_capabilities(site_id));
  if (!cached) return tl::unexpected(cached.error());
  // No cached row: every flag false, not installed, no check time. The empty time given to the row
  // is never reported.
  if (!*cached) return status_of(capability_row(site_id, std::nullopt, {}, ""), false, std::nullopt, *builder_posts);
  // In the cache, installed is inferred from a stored version. A not-installed probe stores none,
  // so it reads back as not installed, and so does an installed plugin that reported no version.
  bool installed = (*cached)->plugin_version.has_value();
  return status_of(**cached, installed, (*cached)->checked_at, *builder_posts);
}

}  // namespace tavrin::commands
