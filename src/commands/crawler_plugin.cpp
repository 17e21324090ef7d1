/*
 * Carries out the crawl's plugin steps against the WordPress client and the database. probe_plugin
 * asks the plugin for its check and writes the site's capability row. The crawl calls
 * enrich_builder_posts only for an installed plugin, and clear_builder_types whenever the probe
 * got an answer. The builder step records which posts it typed and which went unanswered, and
 * clear_builder_types uses those two lists to decide which earlier-typed posts lose their type.
 */
#include "commands/crawler_plugin.h"

#include <fmt/format.h>

#include <unordered_set>

#include "commands/crawler.h"
#include "commands/plugin_cache.h"
#include "logging.h"
#include "time/rfc3339.h"
#include "utils/unicode.h"

namespace tavrin::commands::crawl_steps {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::crawl";
constexpr std::size_t kBuilderReportEvery = 5;

// The builder names the plugin reports that the application knows; others store none.
std::optional<std::string> builder_type(const std::string& builder) {
  // An exact, case-sensitive match: "Elementor" or any unlisted name stores no type.
  for (std::string_view known : {"elementor", "wpbakery", "bricks", "beaver"}) {
    if (builder == known) return builder;
  }
  return std::nullopt;
}

}  // namespace

PluginProbe probe_plugin(const storage::db::Database& db, const wordpress::WpClient& client, std::string_view site_id) {
  auto answer = client.check_tavrin_plugin();
  if (!answer) {
    logging::warn(kTarget, "Plugin check failed (treating as not installed): {}", answer.error());
    return PluginProbe::Failed;
  }
  // The answer is an optional inside a Result, and an empty optional means the check route
  // answered 404. Installed needs both a present answer and its ok flag.
  bool installed = *answer && (*answer)->ok;
  if (!*answer) {
    logging::info(kTarget, "Tavrin Helper plugin not installed on {}", client.base_url());
  } else if (!installed) {
    logging::warn(kTarget, "Tavrin Helper responded but reported unhealthy state (ok=false) on {}", client.base_url());
  }
  // An unhealthy plugin is cached like an absent one, so that the cached row never reads
  // as installed.
  auto row = installed ? capability_row(site_id, (*answer)->plugin_version, (*answer)->capabilities,
                                        time::now_rfc3339())
                       : capability_row(site_id, std::nullopt, {}, time::now_rfc3339());
  // A failure to cache is only logged; the probe result still goes back to the crawl.
  if (auto cached = db.upsert_plugin_capabilities(row); !cached) {
    logging::warn(kTarget, "Failed to cache plugin capabilities: {}", cached.error().message);
  }
  if (!installed) return PluginProbe::NotInstalled;
  const auto& flags = (*answer)->capabilities;
  logging::info(kTarget, "Tavrin Helper plugin detected: v{} bricks_support={} bricks_detected_on_site={}",
                (*answer)->plugin_version.value_or("unknown"), flags.supports_bricks, flags.bricks_detected);
  return PluginProbe::Installed;
}

BuilderStep enrich_builder_posts(const storage::db::Database& db, const wordpress::WpClient& client,
                                 std::string_view site_id, const std::vector<std::int64_t>& candidates,
                                 const Report& report) {
  auto total = static_cast<std::uint32_t>(candidates.size());
  report(0, total, fmt::format("Fetching builder content for {} pages...", total));
  BuilderStep step;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    std::int64_t id = candidates[j];
    auto answer = client.get_builder_content(id);
    if (!answer) {
      logging::warn(kTarget, "Plugin content fetch failed for post {}: {}", id, answer.error());
      // Only a failed request is recorded as unanswered, which keeps the post's stored builder
      // type. A 404 on the content route is not recorded, so that post's type can be cleared
      // afterwards.
      step.unanswered.push_back(id);
    } else if (!*answer) {
      logging::warn(kTarget, "Plugin present but endpoint 404 for post {}", id);
    } else if ((*answer)->word_count > kBuilderCandidateMaxWords &&
               !utils::trim_white_space((*answer)->plain_text).empty()) {
      const auto& content = **answer;
      if (auto updated = db.update_post_clean_content(site_id, id, content.plain_text, content.word_count); !updated) {
        logging::warn(kTarget, "Failed to update clean content for post {}: {}", id, updated.error().message);
        continue;  // neither the builder type nor a report for a post whose text was not taken
      }
      // The text is stored first. An unknown builder name writes a null type, yet a successful
      // write still puts the post in typed.
      if (auto typed = db.update_post_builder_type(site_id, id, builder_type(content.builder)); !typed) {
        logging::warn(kTarget, "Failed to update builder_type for post {}: {}", id, typed.error().message);
      } else {
        step.typed.push_back(id);
      }
      // enriched counts posts whose text was taken, even when writing their type failed.
      ++step.enriched;
      logging::info(kTarget, "Plugin enriched post {} (builder={}, {} words)", id, content.builder, content.word_count);
    }
    // Reports after each answer is handled, at indexes 0, 5, 10, … and at the last; with 12
    // candidates the counts are 1, 6, 11 and 12.
    if (j % kBuilderReportEvery == 0 || j + 1 == candidates.size()) {
      report(static_cast<std::uint32_t>(j + 1), total, fmt::format("Builder content {}/{}", j + 1, total));
    }
  }
  return step;
}

void clear_builder_types(const storage::db::Database& db, std::string_view site_id,
                         const std::vector<std::int64_t>& had_type, const BuilderStep& step) {
  // Posts in typed already hold their new type, and posts in unanswered keep the old one; every
  // other post of had_type gets a null type.
  std::unordered_set<std::int64_t> settled(step.typed.begin(), step.typed.end());
  settled.insert(step.unanswered.begin(), step.unanswered.end());
  for (std::int64_t id : had_type) {
    if (settled.contains(id)) continue;
    if (auto cleared = db.update_post_builder_type(site_id, id, std::nullopt); !cleared) {
      logging::warn(kTarget, "Failed to update builder_type for post {}: {}", id, cleared.error().message);
    }
  }
}

}  // namespace tavrin::commands::crawl_steps
