// Crawl commands: crawl_site runs the crawl (crawler.h) as the site's "crawling" job and
// reports its progress as "crawl_progress" events; get_site_posts lists a site's stored
// posts and pages. Handlers may run concurrently on any thread; the job registry keeps
// two jobs of one site apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app_handle.h"
#include "commands/crawler.h"
#include "dispatch.h"

namespace tavrin::commands {

// One row of get_site_posts.
struct PostSummary {
  std::int64_t id = 0;
  std::string title;
  std::string permalink;
  std::string post_type;
  std::int32_t word_count = 0;
  std::int32_t internal_link_count = 0;
  std::int32_t external_link_count = 0;
};
json::OrderedJson to_json(const PostSummary& post);

// Takes the site's "crawling" slot (else fails with the registry's refusal), crawls, and
// ends the job "completed" or "failed" with the crawl's error text.
Result<CrawlResult> crawl_site(AppState& state, AppHandle& app, const std::string& site_id,
                               const wordpress::WpClientOptions& client_options = {});

// The site's posts and pages by ascending WordPress id; an unknown site gives none.
// Error: "Database error: {}".
Result<std::vector<PostSummary>> get_site_posts(AppState& state, const std::string& site_id);

// `client_options` is what crawl_site's WordPress client gets (tests replace the pause
// between pages).
void register_crawl_commands(CommandRegistry& registry, wordpress::WpClientOptions client_options = {});

}  // namespace tavrin::commands
