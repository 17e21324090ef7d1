/*
 * Runs the crawl of one site. It opens the site's WordPress client, fetches all posts and then all
 * pages, parses and stores them one fetched page per transaction, then hands the nearly empty
 * items to the plugin steps and stamps the crawl time. One PermalinkIndex built from every fetched
 * item's link serves both parsing and storing, so internal links resolve to crawled ids and links
 * on any of the site's hosts count as internal. Builder types from earlier crawls are read first
 * and carried into the new post records, then cleared afterwards only when the plugin gave an
 * answer.
 */
#include "commands/crawler.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <unordered_map>

#include "commands/crawler_plugin.h"
#include "commands/site_client.h"
#include "logging.h"
#include "parser/html.h"
#include "time/rfc3339.h"
#include "utils/uuid.h"
#include "wordpress/permalinks.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::crawl";
constexpr std::size_t kItemReportEvery = 10;

using storage::models::ExistingLink;
using storage::models::Post;
using wordpress::WpPost;

// Fits a page total from the client into uint32 for progress reports: a negative total becomes 0,
// and anything above the uint32 maximum becomes that maximum.
std::uint32_t to_count(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// One item with what was extracted from its HTML.
struct ParsedItem {
  // Points into the posts or pages vector of crawl_site_internal, so it is valid only while those
  // vectors live.
  const WpPost* item;
  parser::html::ParsedContent content;
};

using BuilderTypes = std::unordered_map<std::int64_t, std::string>;

// The raw content keeps the rendered HTML as WordPress sent it. The clean text and the link counts
// come from the parse, after count_site_links_as_internal has adjusted them.
Post post_record(const std::string& site_id, const ParsedItem& parsed, const BuilderTypes& builder_types,
                 const std::string& now) {
  const WpPost& item = *parsed.item;
  Post post;
  post.id = item.id;
  post.site_id = site_id;
  post.post_type = item.type;
  post.title = parser::html::rendered_title_text(item.title.rendered);
  post.permalink = item.link;
  post.content_raw = item.content.rendered;
  post.content_clean = parsed.content.text;
  post.word_count = parsed.content.word_count;
  post.internal_link_count = parsed.content.internal_link_count;
  post.external_link_count = parsed.content.external_link_count;
  post.wp_modified_gmt = item.modified_gmt;
  post.last_synced_at = now;
  // Kept until the plugin has answered for the site (see crawl_steps::clear_builder_types).
  if (auto stored = builder_types.find(item.id); stored != builder_types.end()) post.builder_type = stored->second;
  return post;
}

// Stores the items of one fetched page with their links, replacing each item's old links.
// A failed post ends the page (and the crawl); a failed link is only logged.
storage::db::DbResult<void> store_page(const storage::db::Tx& tx, const std::string& site_id,
                                       std::span<const ParsedItem> page, const wordpress::PermalinkIndex& permalinks,
                                       const BuilderTypes& builder_types) {
  // One timestamp per page, so every post and link stored in this transaction carries the same
  // sync time.
  std::string now = time::now_rfc3339();
  for (const ParsedItem& parsed : page) {
    std::int64_t id = parsed.item->id;
    // The post is upserted before its links are replaced, so the row exists first. A failed upsert
    // returns its error out of the transaction callback.
    if (auto stored = tx.upsert_post(post_record(site_id, parsed, builder_types, now)); !stored) return stored;
    // Old links are deleted before the new ones are inserted. A failed delete is only logged, and
    // the new links are still inserted.
    if (auto cleared = tx.delete_existing_links_for_post(site_id, id); !cleared) {
      logging::warn(kTarget, "Failed to delete existing links for post {}: {}", id, cleared.error().message);
    }
    for (const auto& link : parsed.content.links) {
      // Each link gets a fresh UUID. Only internal links are looked up in the index, so an
      // external link, or an internal one whose URL matches no crawled item, has no target post
      // id.
      ExistingLink row{utils::new_uuid_v4(),
                       site_id,
                       id,
                       link.is_internal ? permalinks.find(link.url) : std::nullopt,
                       link.url,
                       link.anchor_text,
                       link.is_internal,
                       now};
      if (auto created = tx.create_existing_link(row); !created) {
        logging::warn(kTarget, "Failed to store existing link for post {}: {}", id, created.error().message);
      }
    }
  }
  return {};
}

// Links on one of the site's hosts count as internal also when that host is not the one
// the site was added under (WordPress writes links with its own address setting).
void count_site_links_as_internal(parser::html::ParsedContent& content, const wordpress::PermalinkIndex& permalinks) {
  for (auto& link : content.links) {
    // Skips links already internal and links on no host of the site. Each link it flips moves one
    // from the external count to the internal count.
    if (link.is_internal || !permalinks.on_site(link.url)) continue;
    link.is_internal = true;
    ++content.internal_link_count;
    --content.external_link_count;
  }
}

// Parses and stores the items (posts first, the first `post_count` of them), each run of
// one fetched page in one transaction, and reports every tenth item and the last. Returns
// the items with so few words that they may be page-builder content.
Result<std::vector<std::int64_t>> store_items(const storage::db::Database& db, const std::string& site_id,
                                              const std::string& base_url, const std::vector<const WpPost*>& items,
                                              std::size_t post_count, const BuilderTypes& builder_types,
                                              const crawl_steps::Report& report) {
  // The index holds every fetched item before any parsing, so a post can resolve a link to a page
  // that is stored later in the same crawl.
  wordpress::PermalinkIndex permalinks(base_url);
  for (const WpPost* item : items) permalinks.add(item->link, item->id);
  const auto n = static_cast<std::uint32_t>(items.size());
  std::vector<std::int64_t> builder_candidates;
  std::vector<ParsedItem> batch;
  std::size_t done = 0;
  // Two passes: the first advances done up to post_count (the posts), the second up to
  // items.size() (the pages), so a batch never mixes the two. For example, with 5 posts, 3 pages
  // and a page size of at least 5, the batches are items 0–4, then items 5–7.
  for (std::size_t kind_end : {post_count, items.size()}) {
    while (done < kind_end) {
      // A batch holds at most kItemsPerPage items, the size of one fetched page, and stops at the
      // end of the current kind.
      std::size_t batch_end = std::min(kind_end, done + wordpress::kItemsPerPage);
      batch.clear();
      for (std::size_t i = done; i < batch_end; ++i) {
        batch.push_back({items[i], parser::html::parse_html_content(items[i]->content.rendered, base_url)});
        count_site_links_as_internal(batch.back().content, permalinks);
        // Candidates are chosen on the parsed word count: any item with at most
        // kBuilderCandidateMaxWords (19) words, an empty one with 0 included, goes to the plugin
        // step.
        if (batch.back().content.word_count <= kBuilderCandidateMaxWords) builder_candidates.push_back(items[i]->id);
      }
      // One transaction per batch. An error from store_page ends the crawl here, and batches
      // committed earlier stay.
      auto stored = db_err(db.transaction(
          [&](storage::db::Tx& tx) { return store_page(tx, site_id, batch, permalinks, builder_types); }));
      if (!stored) return tl::unexpected(stored.error());
      // Reports come after the batch is stored, for indexes 0, 10, 20, … and for the last item
      // overall; with 23 items the reported counts are 1, 11, 21 and 23.
      for (std::size_t i = done; i < batch_end; ++i) {
        if (i % kItemReportEvery == 0 || i + 1 == items.size()) {
          report(static_cast<std::uint32_t>(i + 1), n, fmt::format("Parsing {}/{} items", i + 1, n));
        }
      }
      done = batch_end;
    }
  }
  return builder_candidates;
}

}  // namespace

// Resolves links the same way store_items does: same base URL, same internal-host correction, then
// keeps only internal links whose URL maps to one of `posts`. Internal URLs that match no post are
// dropped.
std::vector<std::int64_t> linked_post_ids(std::string_view html, const std::string& base_url,
                                          std::span<const storage::models::PostPermalink> posts) {
  wordpress::PermalinkIndex permalinks(base_url);
  for (const auto& post : posts) permalinks.add(post.permalink, post.id);
  auto content = parser::html::parse_html_content(html, base_url);
  count_site_links_as_internal(content, permalinks);
  std::vector<std::int64_t> ids;
  for (const auto& link : content.links) {
    if (!link.is_internal) continue;
    if (auto id = permalinks.find(link.url)) ids.push_back(*id);
  }
  return ids;
}

json::OrderedJson to_json(const CrawlResult& r) {
  return {{"site_id", r.site_id},
          {"posts_crawled", r.posts_crawled},
          {"pages_crawled", r.pages_crawled},
          {"total_content", r.total_content},
          {"builder_posts_enriched", r.builder_posts_enriched},
          {"plugin_installed", r.plugin_installed}};
}

Result<CrawlResult> crawl_site_internal(AppState& state, const std::string& site_id, const CrawlProgress& progress,
                                        const wordpress::WpClientOptions& client_options) {
  // Wraps the optional progress callback, so the steps can report without checking for it and
  // without naming the phase.
  const crawl_steps::Report report = [&](std::uint32_t current, std::uint32_t total, std::string_view message) {
    if (progress) progress(kCrawlPhase, current, total, message);
  };
  const auto& db = state.db();

  // open_site_client supplies the site row and a client built with the stored credentials; its
  // error text is returned as is.
  auto opened = open_site_client(db, site_id, client_options);
  if (!opened) return tl::unexpected(opened.error());
  logging::info(kTarget, "Password retrieved for site: {}", site_id);
  const std::string& base_url = opened->site.base_url;
  const wordpress::WpClient& client = opened->client;

  report(0, 0, "Fetching posts...");
  // Posts are fetched completely before pages. A failure of either fetch ends the crawl before
  // anything is stored.
  auto posts = client.get_all_posts([&](std::uint32_t page, std::int64_t total_pages) {
    report(page, to_count(total_pages), fmt::format("Fetching posts page {}/{}", page, to_count(total_pages)));
  });
  if (!posts) return tl::unexpected("Failed to fetch posts: " + posts.error());
  report(0, 0, "Fetching pages...");
  auto pages = client.get_all_pages([&](std::uint32_t page, std::int64_t total_pages) {
    report(page, to_count(total_pages), fmt::format("Fetching pages page {}/{}", page, to_count(total_pages)));
  });
  if (!pages) return tl::unexpected("Failed to fetch pages: " + pages.error());

  // Posts first, then pages, each kind in the order received.
  std::vector<const WpPost*> items;
  items.reserve(posts->size() + pages->size());
  // These pointers stay valid because posts and pages are not changed again in this function.
  for (const auto& post : *posts) items.push_back(&post);
  for (const auto& page : *pages) items.push_back(&page);
  auto n = static_cast<std::uint32_t>(items.size());

  // The builder types stored by earlier crawls stay until the plugin answers for the site.
  auto stored_types = db_err(db.get_builder_types_for_site(site_id));
  if (!stored_types) return tl::unexpected(stored_types.error());
  // Maps post id to its stored builder type. had_type collects only ids of items fetched in this
  // crawl, so the types of posts not fetched now are never cleared here.
  BuilderTypes builder_types(stored_types->begin(), stored_types->end());
  std::vector<std::int64_t> had_type;
  for (const WpPost* item : items) {
    if (builder_types.contains(item->id)) had_type.push_back(item->id);
  }

  report(0, n, "Parsing content...");
  // posts->size() tells store_items where the posts end in `items`.
  auto builder_candidates = store_items(db, site_id, base_url, items, posts->size(), builder_types, report);
  if (!builder_candidates) return tl::unexpected(builder_candidates.error());

  auto probe = crawl_steps::probe_plugin(db, client, site_id);
  crawl_steps::BuilderStep builder_step;
  // The builder step runs only when the plugin answered ok and at least one item was nearly empty.
  // Otherwise builder_step stays empty, and clear_builder_types then clears every stored type in
  // had_type.
  if (probe == crawl_steps::PluginProbe::Installed && !builder_candidates->empty()) {
    builder_step = crawl_steps::enrich_builder_posts(db, client, site_id, *builder_candidates, report);
  }
  // After a failed probe, every stored builder type stays as it was.
  if (probe != crawl_steps::PluginProbe::Failed) crawl_steps::clear_builder_types(db, site_id, had_type, builder_step);

  // The last-crawl time is written only after all the steps above have succeeded.
  if (auto stamped = db_err(db.update_site_last_crawl(site_id, time::now_rfc3339())); !stamped) {
    return tl::unexpected(stamped.error());
  }
  report(n, n, "Crawl complete!");
  // total_content is posts plus pages; the counts are narrowed to int32 for the result.
  return CrawlResult{site_id,
                     static_cast<std::int32_t>(posts->size()),
                     static_cast<std::int32_t>(pages->size()),
                     static_cast<std::int32_t>(n),
                     builder_step.enriched,
                     probe == crawl_steps::PluginProbe::Installed};
}

}  // namespace tavrin::commands
