// The crawl of one WordPress site: reads every published post and then every page, stores
// each with the links it contains (internal links resolved to the crawled post they point
// to, see wordpress/permalinks.h), probes the companion plugin and caches its answer, lets
// the plugin supply the text and builder type of nearly empty page-builder items, and
// stamps the site's last crawl time. When the plugin cannot be asked, the builder types
// and the cached plugin row stored by earlier crawls stay.
//
// `crawl_site_internal` does not take the site's job slot: its caller (the crawl_site
// command or the sync) holds it. It is strictly sequential, one request and one database
// call at a time, on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "json/json.h"
#include "storage/models/records.h"
#include "wordpress/client.h"

namespace tavrin::commands {

struct CrawlResult {
  std::string site_id;
  std::int32_t posts_crawled = 0;
  std::int32_t pages_crawled = 0;
  std::int32_t total_content = 0;
  std::int32_t builder_posts_enriched = 0;
  bool plugin_installed = false;  // only when the plugin answered with `ok` true
};
json::OrderedJson to_json(const CrawlResult& result);

// Receives each progress report: phase (always "crawling"), current, total, message.
using CrawlProgress =
    std::function<void(std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message)>;

inline constexpr std::string_view kCrawlPhase = "crawling";

// Items with at most this many extracted words may be page-builder content.
inline constexpr std::int32_t kBuilderCandidateMaxWords = 19;

// The stored posts that the links of `html` point to, resolved as the crawl resolves the
// links it stores (internal links matched to the posts' permalinks), in link order with
// repeats.
std::vector<std::int64_t> linked_post_ids(std::string_view html, const std::string& base_url,
                                          std::span<const storage::models::PostPermalink> posts);

// Crawls the site. Errors: "Database error: {}", "Site not found", the secret store's
// text, "Password not found. Please delete and re-add the site.", "Failed to fetch posts:
// {}", "Failed to fetch pages: {}". Each fetched page of items is stored with its links in
// one transaction; what was stored before a failure stays. `client_options` configures
// the WordPress client (tests and benchmarks replace the pause between pages).
Result<CrawlResult> crawl_site_internal(AppState& state, const std::string& site_id, const CrawlProgress& progress,
                                        const wordpress::WpClientOptions& client_options = {});

}  // namespace tavrin::commands
