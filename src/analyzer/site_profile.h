// `SiteProfiler` says what kind of site the user links: "blog", "ecommerce", "docs",
// "portfolio" or "mixed", decided from the stored posts by plain keyword and length
// rules, with signals and counts; `merge_ai_analysis` folds the chat model's description
// of the site into that profile. The sync stores the result; only `get_site_profile`
// reads it back. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "prompts/site_analyzer.h"
#include "storage/models/records.h"
#include "wordpress/models.h"

namespace tavrin::analyzer {

// A confidence of at least this lets the model's site type replace the heuristic one.
inline constexpr double kAiTypeConfidence = 0.7;

class SiteProfiler {
 public:
  // The heuristic profile of the site from its stored `posts`, stamped now. Per post: a
  // product signal (permalink with /product/, /shop/, /store/, /cart/ or /checkout/;
  // clean text with "add to cart", "buy now", "price:", "sku:" or a "$"; type "product"),
  // a blog signal (permalink with /blog/, /post/, /article/ or /news/; type "post" with
  // more than 300 words) and a docs signal (permalink with /docs/, /documentation/,
  // /guide/, /tutorial/, /api/ or /reference/; title with "how to", "guide", "tutorial",
  // "documentation" or "api reference"), every test on the lower-cased text. The type is
  // "blog" for the blog signal with an average above 500 words, "mixed" for the blog
  // signal, then "ecommerce", "docs", "portfolio" (average below 200), "mixed". Category
  // and tag counts are the distinct ids over `wp_posts`, absent when that list is empty.
  // Without posts: "mixed", no signals, zero counts, no average.
  static storage::models::SiteProfile analyze_with_wp_data(const std::string& site_id,
                                                          const std::vector<storage::models::Post>& posts,
                                                          const std::vector<wordpress::WpPost>& wp_posts);

  // Sets niche, audience, tone, content style, themes (joined with ", ") and confidence
  // from `analysis`, the type too when the confidence is at least 0.7, and stamps the
  // profile now; the signals and counts stay.
  static void merge_ai_analysis(storage::models::SiteProfile& profile, const prompts::SiteAnalysis& analysis);
};

}  // namespace tavrin::analyzer
