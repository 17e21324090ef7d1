// The companion-plugin steps of the crawl: the probe, whose answer is cached in the site's
// capability row, and the builder step, which takes the plugin's text for nearly empty
// items. Neither ever ends the crawl: their failures are logged. Used by crawler.cpp only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "storage/db/database.h"
#include "wordpress/client.h"

namespace tavrin::commands::crawl_steps {

// Reports (current, total, message) in the crawl's phase.
using Report = std::function<void(std::uint32_t current, std::uint32_t total, std::string_view message)>;

// Asks the plugin for its check and caches the outcome; true only when it answered with
// `ok` true.
bool probe_plugin(const storage::db::Database& db, const wordpress::WpClient& client, std::string_view site_id);

// Asks the plugin for the text of each candidate and stores each usable answer (at least
// 20 words, not blank) as the post's clean text, with its builder type. Returns how many
// posts were enriched.
std::int32_t enrich_builder_posts(const storage::db::Database& db, const wordpress::WpClient& client,
                                  std::string_view site_id, const std::vector<std::int64_t>& candidates,
                                  const Report& report);

}  // namespace tavrin::commands::crawl_steps
