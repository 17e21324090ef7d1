/*
 * Holds the steps of one apply: loading the opportunity and both posts with their not-found texts,
 * and the two write paths. apply_directly reads the post's raw content in the edit context,
 * refuses when it already links to the target or when WordPress would filter its HTML, then
 * inserts the link and writes the whole content back. apply_via_plugin checks the site's cached
 * plugin capabilities for the post's builder and asks the plugin to insert the link. Both paths
 * end in mark_applied; outcomes that change nothing on WordPress come back as unsuccessful
 * results, not errors.
 */
#include "commands/apply_steps.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/crawler.h"
#include "logging.h"
#include "pipeline/link_inserter.h"
#include "time/rfc3339.h"

namespace tavrin::commands::apply_steps {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::apply";

using storage::models::Opportunity;
using storage::models::Post;
using storage::models::SitePluginCapabilities;

// Looks the post up within the opportunity's site; a database failure passes on its text, and an
// absent row becomes the given missing text.
Result<Post> load_post(const storage::db::Database& db, const Opportunity& opportunity, std::int64_t post_id,
                       std::string_view missing) {
  auto post = db_err(db.get_post(opportunity.site_id, post_id));
  if (!post) return tl::unexpected(post.error());
  if (!*post) return tl::unexpected(std::string(missing));
  return std::move(**post);
}

// Whether the plugin cached for the site can insert links into `builder`'s content.
bool supports_builder(const SitePluginCapabilities& capabilities, std::string_view builder) {
  // Unknown builder names fall through to false, so a builder without a flag here is reported as
  // unsupported.
  if (builder == "bricks") return capabilities.supports_bricks;
  if (builder == "elementor") return capabilities.supports_elementor;
  if (builder == "wpbakery") return capabilities.supports_wpbakery;
  if (builder == "beaver") return capabilities.supports_beaver;
  return false;
}

// Marks the opportunity "applied" now; the result carries the time stored.
Result<ApplyResult> mark_applied(const storage::db::Database& db, const std::string& id, std::string message) {
  // The time is taken once, then stored and returned, so the result's applied_at equals the stored
  // one.
  std::string applied_at = time::now_rfc3339();
  // Runs only after WordPress was changed; when it fails, the link stays written while the
  // opportunity stays unmarked.
  if (auto marked = db_err(db.update_opportunity_status(id, "applied", applied_at)); !marked) {
    return tl::unexpected(marked.error());
  }
  return ApplyResult{id, true, std::move(message), std::move(applied_at)};
}

// Whether a link of `html` already points at the target post, resolved as the crawl
// resolves the links it stores.
Result<bool> links_to_target(const storage::db::Database& db, const ApplyTarget& apply, std::string_view html) {
  auto posts = db_err(db.get_post_permalinks(apply.opportunity.site_id));
  if (!posts) return tl::unexpected(posts.error());
  // Resolves the content's links against the site's stored permalinks relative to its base URL,
  // then looks for the target post's id among them.
  auto linked = linked_post_ids(html, apply.site.site.base_url, *posts);
  return std::find(linked.begin(), linked.end(), apply.target.id) != linked.end();
}

}  // namespace

Result<Opportunity> load_opportunity(const storage::db::Database& db, const std::string& id) {
  auto opportunity = db_err(db.get_opportunity(id));
  if (!opportunity) return tl::unexpected(opportunity.error());
  if (!*opportunity) return tl::unexpected(std::string("Opportunity not found"));
  return std::move(**opportunity);
}

Result<SourceAndTarget> load_posts(const storage::db::Database& db, const Opportunity& opportunity) {
  // The source is loaded first, so when both posts are missing the error is "Source post not
  // found".
  auto source = load_post(db, opportunity, opportunity.source_post_id, "Source post not found");
  if (!source) return tl::unexpected(source.error());
  auto target = load_post(db, opportunity, opportunity.target_post_id, "Target post not found");
  if (!target) return tl::unexpected(target.error());
  return SourceAndTarget{std::move(*source), std::move(*target)};
}

ApplyResult not_applied(const std::string& opportunity_id, std::string message) {
  return ApplyResult{opportunity_id, false, std::move(message), std::nullopt};
}

Result<ApplyResult> apply_directly(const storage::db::Database& db, const ApplyTarget& apply) {
  const std::string& id = apply.opportunity.id;
  const wordpress::WpClient& client = apply.site.client;
  // Every post type other than page goes through the post endpoints, for both the read and the
  // write-back.
  const bool page = apply.source.post_type == "page";

  auto current = page ? client.get_editable_page_content(apply.source.id)
                      : client.get_editable_post_content(apply.source.id);
  // The live raw content is read instead of the stored copy, so the link goes into what WordPress
  // holds now.
  if (!current) return tl::unexpected("Failed to fetch current content: " + current.error());

  // Checked before anything is written: a second link to the same post helps no reader,
  // and one can appear when an earlier write-back reached WordPress but its answer did not.
  auto linked = links_to_target(db, apply, current->raw);
  if (!linked) return tl::unexpected(linked.error());
  if (*linked) {
    logging::info(kTarget, "Opportunity {}: post {} already links to post {}, nothing written", id, apply.source.id,
                  apply.target.id);
    return not_applied(id, fmt::format("The post already links to {}", apply.target.title));
  }
  // Saving as a user without unfiltered HTML would strip scripts, iframes and forms from the
  // whole post, far beyond the one link.
  if (!current->unfiltered_html) {
    logging::warn(kTarget, "Opportunity {}: WordPress would filter the HTML of post {} for this user, nothing written",
                  id, apply.source.id);
    return not_applied(id, "WordPress would filter this post's HTML for this user; nothing was changed");
  }

  auto html =
      pipeline::LinkInserter::insert_link(current->raw, apply.opportunity.keyword, apply.target.permalink, 1);
  // An inserter failure leaves WordPress untouched and becomes an unsuccessful result rather than
  // an error.
  if (!html) {
    logging::warn(kTarget, "Failed to insert link for opportunity {}: {}", id, html.error());
    return not_applied(id, "Failed to insert link: " + html.error());
  }

  auto written = page ? client.update_page_content(apply.source.id, *html)
                      : client.update_post_content(apply.source.id, *html);
  if (!written) {
    logging::warn(kTarget, "Failed to update WordPress post for opportunity {}: {}", id, written.error());
    return not_applied(id, "Failed to update WordPress: " + written.error());
  }

  auto marked = mark_applied(db, id, "Link applied successfully");
  if (marked) logging::info(kTarget, "Successfully applied opportunity: {}", id);
  return marked;
}

Result<ApplyResult> apply_via_plugin(const storage::db::Database& db, const ApplyTarget& apply) {
  const std::string& id = apply.opportunity.id;
  // Dereferenced without a check; in apply.cpp this is reached only when builder_type is set.
  const std::string& builder = *apply.source.builder_type;

  auto capabilities = db_err(db.get_plugin_capabilities(apply.opportunity.site_id));
  if (!capabilities) return tl::unexpected(capabilities.error());
  // No cached capabilities row, or a row without a plugin version, counts as no plugin installed.
  if (!*capabilities || !(*capabilities)->plugin_version) {
    return not_applied(id, fmt::format("This post uses {}. Install the free Tavrin Helper plugin on your WordPress "
                                       "site to enable automatic link insertion for page builder content.",
                                       builder));
  }
  if (!supports_builder(**capabilities, builder)) {
    return not_applied(id, fmt::format("The installed Tavrin Helper plugin does not support {} yet. Update the "
                                       "plugin to the latest version and try again.",
                                       builder));
  }

  // The plugin edits the builder data on WordPress itself; unlike apply_directly, nothing is read
  // or checked here first.
  auto answer = apply.site.client.insert_builder_link(apply.source.id, apply.opportunity.keyword,
                                                      apply.target.permalink, 1);
  if (!answer) {
    logging::warn(kTarget, "Plugin insert-link failed for opportunity {}: {}", id, answer.error());
    return not_applied(id, "Failed to apply via Tavrin Helper: " + answer.error());
  }
  // A plugin that answered but inserted nothing gives an unsuccessful result, and the opportunity
  // stays unmarked.
  if (!answer->success) return not_applied(id, "Plugin reported no insertion (keyword may no longer match)");

  auto marked = mark_applied(db, id, fmt::format("Link applied in {} content", builder));
  if (marked) logging::info(kTarget, "Applied via plugin (builder={}): opportunity {}", builder, id);
  return marked;
}

}  // namespace tavrin::commands::apply_steps
