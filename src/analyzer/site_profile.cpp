/*
 * Works out the kind of site from its stored posts. Each post is tested for product, blog and docs
 * signals on its lower-cased permalink, content and title, and each signal is OR-ed across all
 * posts. `detected_type` then picks one label from the three flags and the average word count, in
 * a fixed order of precedence. The WordPress posts add only counts of distinct category and tag
 * ids. `merge_ai_analysis` later copies the model's descriptive fields onto the same profile, and
 * replaces the type only above a confidence threshold.
 */
#include "analyzer/site_profile.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "time/rfc3339.h"
#include "utils/saturate.h"
#include "utils/unicode.h"

namespace tavrin::analyzer {
namespace {

using storage::models::Post;

// Every needle here is lower case, because each haystack is lower-cased before it is searched.
constexpr std::array<std::string_view, 5> kProductPaths = {"/product/", "/shop/", "/store/", "/cart/", "/checkout/"};
constexpr std::array<std::string_view, 4> kProductWords = {"add to cart", "buy now", "price:", "sku:"};
constexpr std::array<std::string_view, 4> kBlogPaths = {"/blog/", "/post/", "/article/", "/news/"};
constexpr std::array<std::string_view, 6> kDocsPaths = {"/docs/",     "/documentation/", "/guide/",
                                                        "/tutorial/", "/api/",           "/reference/"};
constexpr std::array<std::string_view, 5> kDocsWords = {"how to", "guide", "tutorial", "documentation",
                                                        "api reference"};
// Strict bound: a "post" of exactly 300 words gives no blog signal.
constexpr std::int32_t kBlogPostWords = 300;
// Both averages are strict bounds: an average of exactly 500 is not "blog", and exactly 200 is not
// "portfolio".
constexpr std::int32_t kLongAverage = 500;
constexpr std::int32_t kShortAverage = 200;

// N is deduced from the array, so one template serves the lists of 4, 5 and 6 needles; it returns
// at the first needle found as a substring.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

bool product_signal(const Post& post, std::string_view permalink) {
  if (contains_any(permalink, kProductPaths)) return true;
  // A post without clean content is tested as empty text, which matches no word and no '$'.
  const std::string clean = post.content_clean.value_or(std::string());
  // The lower-cased temporary lives until the end of the full expression, so the view passed to
  // `contains_any` stays valid.
  if (contains_any(std::string_view(utils::to_lower(clean)), kProductWords)) return true;
  // A dollar sign anywhere in the clean text is enough; the comparison with the post type below is
  // exact and case-sensitive.
  if (clean.find('$') != std::string::npos) return true;
  return post.post_type == "product";
}

bool blog_signal(const Post& post, std::string_view permalink) {
  // The caller passes the permalink already lower-cased.
  return contains_any(permalink, kBlogPaths) || (post.post_type == "post" && post.word_count > kBlogPostWords);
}

bool docs_signal(const Post& post, std::string_view permalink) {
  // Only the title is lower-cased here; the caller has already lower-cased the permalink.
  return contains_any(permalink, kDocsPaths) || contains_any(std::string_view(utils::to_lower(post.title)), kDocsWords);
}

// Blog wins over products and docs. Blog with an average of 450 gives "mixed" even with a product
// signal. Products with docs gives "ecommerce". No signals with an average of 150 gives
// "portfolio"; with 250 it gives "mixed".
std::string detected_type(bool blog, bool products, bool docs, std::int32_t average) {
  if (blog && average > kLongAverage) return "blog";
  if (blog) return "mixed";
  if (products) return "ecommerce";
  if (docs) return "docs";
  if (average < kShortAverage) return "portfolio";
  return "mixed";
}

}  // namespace

storage::models::SiteProfile SiteProfiler::analyze_with_wp_data(const std::string& site_id,
                                                               const std::vector<Post>& posts,
                                                               const std::vector<wordpress::WpPost>& wp_posts) {
  storage::models::SiteProfile profile;
  profile.site_id = site_id;
  profile.analyzed_at = time::now_rfc3339();
  // Returns early, leaving the signals, average, and category and tag counts at their defaults.
  if (posts.empty()) {
    profile.detected_type = "mixed";
    profile.total_posts = 0;
    profile.total_pages = 0;
    return profile;
  }

  std::int32_t post_count = 0;
  std::int32_t page_count = 0;
  std::int64_t words = 0;  // a 32-bit total could overflow on a large site
  for (const auto& post : posts) {
    // Types other than "post" and "page" count toward neither total, yet their words still enter
    // the average.
    if (post.post_type == "post") ++post_count;
    if (post.post_type == "page") ++page_count;
    words += post.word_count;
    // Lower-cased once per post and shared by all three signal tests.
    const std::string permalink = utils::to_lower(post.permalink);
    // Once a flag is true, `||` skips that signal's test for later posts, so their content is not
    // lower-cased again.
    profile.has_products = profile.has_products || product_signal(post, permalink);
    profile.has_blog = profile.has_blog || blog_signal(post, permalink);
    profile.has_docs = profile.has_docs || docs_signal(post, permalink);
  }
  // The integer division truncates: 1001 words over 2 posts gives 500, which is not above 500. The
  // result is clamped into the 32-bit range.
  const std::int32_t average = utils::saturate_cast<std::int32_t>(words / static_cast<std::int64_t>(posts.size()));
  profile.detected_type = detected_type(profile.has_blog, profile.has_products, profile.has_docs, average);
  profile.avg_post_length = average;
  profile.total_posts = post_count;
  profile.total_pages = page_count;

  // With no WordPress posts the category and tag counts stay unset rather than zero.
  if (!wp_posts.empty()) {
    // The sets merge ids shared between posts: [1,2] and [2,3] give 3 categories.
    std::set<std::int64_t> categories;
    std::set<std::int64_t> tags;
    for (const auto& wp_post : wp_posts) {
      if (wp_post.categories) categories.insert(wp_post.categories->begin(), wp_post.categories->end());
      if (wp_post.tags) tags.insert(wp_post.tags->begin(), wp_post.tags->end());
    }
    profile.category_count = utils::saturate_cast<std::int32_t>(categories.size());
    profile.tag_count = utils::saturate_cast<std::int32_t>(tags.size());
  }
  return profile;
}

// The descriptive fields are copied whatever the confidence; only the type is gated on it.
void SiteProfiler::merge_ai_analysis(storage::models::SiteProfile& profile, const prompts::SiteAnalysis& analysis) {
  // Inclusive threshold: 0.7 replaces the heuristic type, 0.69 keeps it.
  if (analysis.confidence >= kAiTypeConfidence) profile.detected_type = analysis.site_type;
  profile.niche = analysis.niche;
  profile.audience = analysis.audience;
  profile.tone = analysis.tone;
  // ["a","b"] becomes "a, b"; an empty list becomes an empty string.
  profile.themes = fmt::format("{}", fmt::join(analysis.themes, ", "));
  profile.content_style = analysis.content_style;
  profile.ai_confidence = analysis.confidence;
  profile.analyzed_at = time::now_rfc3339();
}

}  // namespace tavrin::analyzer
