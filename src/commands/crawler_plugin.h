// The companion-plugin steps of the crawl: the probe, whose answer is cached in the site's
// capability row, and the builder step, which takes the plugin's text for nearly empty
// items and decides their builder type. Neither ever ends the crawl: their failures are
// logged. When the plugin could not be asked, what is stored about it stays as it was (a
// passing outage must not turn builder posts into ordinary ones). Used by crawler.cpp only.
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

// What the plugin's check found.
enum class PluginProbe {
  Installed,     // answered with `ok` true
  NotInstalled,  // the check route answered 404, or the plugin answered `ok` false
  Failed,        // no answer (transport failure, an error status, an unreadable body)
};

// Asks the plugin for its check. An answer is cached in the site's capability row (the
// version and flags only for `ok` true); a failed check leaves the cached row as it was.
PluginProbe probe_plugin(const storage::db::Database& db, const wordpress::WpClient& client, std::string_view site_id);

// What the builder step did.
struct BuilderStep {
  std::int32_t enriched = 0;
  std::vector<std::int64_t> typed;       // the builder type was written
  std::vector<std::int64_t> unanswered;  // the content read failed: the stored type stands
};

// Asks the plugin for the text of each candidate and stores each usable answer (at least
// 20 words, not blank) as the post's clean text, with its builder type.
BuilderStep enrich_builder_posts(const storage::db::Database& db, const wordpress::WpClient& client,
                                 std::string_view site_id, const std::vector<std::int64_t>& candidates,
                                 const Report& report);

// Clears the builder type of each post of `had_type` that the builder step neither typed
// nor failed to ask about: the plugin answered for the site, and these posts are ordinary
// content now.
void clear_builder_types(const storage::db::Database& db, std::string_view site_id,
                         const std::vector<std::int64_t>& had_type, const BuilderStep& step);

}  // namespace tavrin::commands::crawl_steps
