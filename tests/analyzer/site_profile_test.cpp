/*
 * Tests SiteProfiler's heuristic profile of a site, built from stored posts and optional WordPress
 * records. It also tests how merge_ai_analysis folds a model's analysis into that profile. post()
 * makes a post whose defaults carry no shop, docs or blog signal, so each case changes only what
 * it names. type_of reduces a profile to its detected type.
 */
#include <gtest/gtest.h>

#include "analyzer/site_profile.h"
#include "time/rfc3339.h"

namespace tavrin::analyzer {
namespace {

using storage::models::Post;

Post post(std::string type, std::int32_t words, std::string permalink = "https://site.example/?p=1",
          std::string title = "Plain title", std::optional<std::string> clean = std::nullopt) {
  Post p;
  p.id = 1;
  p.site_id = "s1";
  p.post_type = std::move(type);
  p.title = std::move(title);
  p.permalink = std::move(permalink);
  p.content_clean = std::move(clean);
  p.word_count = words;
  return p;
}

std::string type_of(const std::vector<Post>& posts) {
  return SiteProfiler::analyze_with_wp_data("s1", posts, {}).detected_type;
}

TEST(SiteProfilerTest, TheTypeFollowsTheFirstRuleThatHolds) {
  struct Case {
    std::string name;
    std::vector<Post> posts;
    std::string type;
  };
  // Traced from the cases: an average of 199 words over pages gives portfolio, but an integer
  // average of exactly 200, (200 + 201) / 2, does not. A price or SKU counts only in the clean
  // text, and addresses match whatever their letter case. Product signals win over docs signals,
  // and post types match only in lower case.
  const std::vector<Case> cases = {
      {"a post of 301 words: blog signal, short average", {post("post", 301)}, "mixed"},
      {"a post of 501 words", {post("post", 501)}, "blog"},
      {"a post of 300 words, no signal, average not below 200", {post("post", 300)}, "mixed"},
      {"pages averaging 199 words", {post("page", 198), post("page", 200)}, "portfolio"},
      {"pages averaging 200 words (integer average)", {post("page", 200), post("page", 201)}, "mixed"},
      {"a price in the clean text", {post("page", 400, "https://site.example/a", "A", "Only $5 today")}, "ecommerce"},
      {"a price without clean text counts nothing", {post("page", 400, "https://site.example/a", "A")}, "mixed"},
      {"a shop address in capitals", {post("page", 400, "https://site.example/Shop/item")}, "ecommerce"},
      {"sku in the clean text", {post("page", 400, "https://x.example/a", "A", "SKU: 42")}, "ecommerce"},
      {"type product", {post("product", 400)}, "ecommerce"},
      {"a title with How To", {post("page", 400, "https://x.example/a", "How To Prune Roses")}, "docs"},
      {"a docs address", {post("page", 400, "https://x.example/docs/install")}, "docs"},
      {"products and docs: products first",
       {post("page", 400, "https://x.example/docs/a"), post("page", 400, "https://x.example/cart/")},
       "ecommerce"},
      {"a blog address and a long average", {post("page", 600, "https://x.example/blog/a")}, "blog"},
      {"capitalised types count neither as post nor page", {post("Post", 900), post("PAGE", 100)}, "mixed"},
  };
  for (const auto& c : cases) EXPECT_EQ(type_of(c.posts), c.type) << c.name;
}

TEST(SiteProfilerTest, CountsSignalsAndAverage) {
  std::vector<Post> posts = {post("post", 400, "https://x.example/news/a"), post("page", 101),
                             post("Post", 50), post("product", 0)};
  auto profile = SiteProfiler::analyze_with_wp_data("s1", posts, {});
  EXPECT_EQ(profile.site_id, "s1");
  // Only the lower-case types count as posts and pages, but the average takes all four posts.
  EXPECT_EQ(profile.total_posts, 1);
  EXPECT_EQ(profile.total_pages, 1);
  EXPECT_EQ(profile.avg_post_length, 137) << "551 / 4, the fraction dropped";
  EXPECT_TRUE(profile.has_blog);
  EXPECT_TRUE(profile.has_products);
  EXPECT_FALSE(profile.has_docs);
  EXPECT_EQ(profile.category_count, std::nullopt) << "no WordPress records given";
  EXPECT_EQ(profile.tag_count, std::nullopt);
  EXPECT_EQ(profile.niche, std::nullopt);
  EXPECT_EQ(profile.ai_confidence, std::nullopt);
  EXPECT_TRUE(time::parse_rfc3339(profile.analyzed_at));

  wordpress::WpPost a;
  a.categories = std::vector<std::int64_t>{1, 2};
  a.tags = std::vector<std::int64_t>{7};
  wordpress::WpPost b;
  b.categories = std::vector<std::int64_t>{2, 3};
  wordpress::WpPost c;
  // Categories and tags are counted as distinct ids across the records: {1, 2} and {2, 3} give 3,
  // {7} gives 1, and a record without lists adds nothing.
  auto counted = SiteProfiler::analyze_with_wp_data("s1", posts, {a, b, c});
  EXPECT_EQ(counted.category_count, 3);
  EXPECT_EQ(counted.tag_count, 1);
}

TEST(SiteProfilerTest, ASiteWithoutPostsIsMixedWithZeroCounts) {
  wordpress::WpPost record;
  record.categories = std::vector<std::int64_t>{1};
  // Without posts the WordPress records are not counted either, so category_count stays empty even
  // though a record names a category.
  auto profile = SiteProfiler::analyze_with_wp_data("s1", {}, {record});
  EXPECT_EQ(profile.detected_type, "mixed");
  EXPECT_EQ(profile.total_posts, 0);
  EXPECT_EQ(profile.total_pages, 0);
  EXPECT_EQ(profile.avg_post_length, std::nullopt);
  EXPECT_EQ(profile.category_count, std::nullopt);
  EXPECT_FALSE(profile.has_blog || profile.has_products || profile.has_docs);
}

TEST(SiteProfilerTest, TheWordTotalDoesNotOverflow) {
  // The three counts sum to 6,000,000,000, beyond the 32-bit range of a single count, and the
  // average still comes out exact.
  std::vector<Post> posts(3, post("page", 2'000'000'000));
  EXPECT_EQ(SiteProfiler::analyze_with_wp_data("s1", posts, {}).avg_post_length, 2'000'000'000);
}

// Every field of the analysis is copied into the profile, but detected_type changes only at a
// confidence of 0.7 or more; 0.69 keeps the heuristic type. Themes are joined with ", ", and an
// empty list gives an empty string. The heuristic counts stay as they were.
TEST(SiteProfilerTest, MergingTakesTheTypeOnlyFromAConfidentModel) {
  auto heuristic = SiteProfiler::analyze_with_wp_data("s1", {post("page", 100)}, {});
  ASSERT_EQ(heuristic.detected_type, "portfolio");
  prompts::SiteAnalysis analysis{"recipes", "baking", "home cooks", "warm", {"React", "CSS"}, "short recipes", 0.69};

  auto unsure = heuristic;
  SiteProfiler::merge_ai_analysis(unsure, analysis);
  EXPECT_EQ(unsure.detected_type, "portfolio");
  EXPECT_EQ(unsure.niche, "baking");
  EXPECT_EQ(unsure.audience, "home cooks");
  EXPECT_EQ(unsure.tone, "warm");
  EXPECT_EQ(unsure.themes, "React, CSS");
  EXPECT_EQ(unsure.content_style, "short recipes");
  EXPECT_EQ(unsure.ai_confidence, 0.69);
  EXPECT_EQ(unsure.total_pages, heuristic.total_pages);
  EXPECT_EQ(unsure.avg_post_length, heuristic.avg_post_length);

  analysis.confidence = 0.7;
  analysis.themes.clear();
  auto sure = heuristic;
  SiteProfiler::merge_ai_analysis(sure, analysis);
  EXPECT_EQ(sure.detected_type, "recipes");
  EXPECT_EQ(sure.themes, "");
}

}  // namespace
}  // namespace tavrin::analyzer
