/*
 * Covers site rows, including their creation, list order and last-crawl stamp. Covers post rows as
 * well: a re-crawl upsert refreshes the WordPress fields while keeping the results written by
 * processing. The tests also check per-site listing and counting, the rule for builder posts,
 * single-field updates, and deleting posts. The post tests add site s1 first, because posts
 * reference sites.
 */
#include <gtest/gtest.h>

#include "db_fixture.h"

namespace tavrin::storage::db::testing {
namespace {

class SitesTest : public DbTest {};

TEST_F(SitesTest, CreateAndReadBackWithoutALastCrawl) {
  models::Site site{"s1", "Blog", "https://blog.example", "admin", "[stored]", "2026-02-02T00:00:00+00:00",
                    "2026-01-01T00:00:00+00:00"};
  ASSERT_TRUE(db_->create_site(site));
  auto stored = db_->get_site("s1").value();
  ASSERT_TRUE(stored);
  site.last_crawl_at = std::nullopt;  // never written by create
  EXPECT_EQ(*stored, site);
  EXPECT_EQ(db_->get_site("unknown").value(), std::nullopt);
  // A taken id: Refusals in refusals_test.cpp.
}

// Sites come back in descending text order of the timestamp passed to add_site. After "00:00:00",
// '.' (0x2E) sorts above '+' (0x2B), so the .500 stamp lands above the whole-second stamp.
// "00:00:01" beats both at the last seconds digit.
TEST_F(SitesTest, AllSitesNewestFirstByTimestampText) {
  add_site("old", "2026-01-01T00:00:00+00:00");
  add_site("newest", "2026-01-01T00:00:01+00:00");
  add_site("middle", "2026-01-01T00:00:00.500+00:00");
  auto sites = db_->get_all_sites().value();
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0].id, "newest");
  EXPECT_EQ(sites[1].id, "middle");
  EXPECT_EQ(sites[2].id, "old");
}

TEST_F(SitesTest, LastCrawlIsStampedAndReset) {
  add_site("s1");
  ASSERT_TRUE(db_->update_site_last_crawl("s1", "2026-03-03T10:00:00+00:00"));
  EXPECT_EQ(db_->get_site("s1").value()->last_crawl_at, "2026-03-03T10:00:00+00:00");
  // reset_site_stats clears last_crawl_at back to NULL.
  ASSERT_TRUE(db_->reset_site_stats("s1"));
  EXPECT_EQ(db_->get_site("s1").value()->last_crawl_at, std::nullopt);
  EXPECT_TRUE(db_->update_site_last_crawl("unknown", "t")) << "no matching row is no error";
}

class PostsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
  }
};

TEST_F(PostsTest, ReCrawlRefreshesWordPressFieldsAndKeepsProcessingResults) {
  auto first = post("s1", 7);
  first.depth = 2;
  first.incoming_internal_links = 4;
  ASSERT_TRUE(db_->upsert_post(first));
  // Processing writes Markdown, clean text, a hash and a word count of 120. The next crawl store
  // must not wipe these.
  ASSERT_TRUE(db_->update_post_processed_content("s1", 7, "# md", "clean", "hash1", 120));

  auto again = post("s1", 7);
  again.post_type = "page";
  again.title = "New title";
  again.content_raw = "<p>new</p>";
  again.word_count = 55;
  again.internal_link_count = 3;
  again.builder_type = "elementor";
  again.last_synced_at = "2026-04-04T00:00:00+00:00";
  // These are set on the crawl record, but the upsert leaves them alone when the post already
  // exists.
  again.content_markdown = "ignored";
  again.content_hash = "ignored";
  ASSERT_TRUE(db_->upsert_post(again));

  auto stored = db_->get_post("s1", 7).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "New title");
  EXPECT_EQ(stored->content_raw, "<p>new</p>");
  EXPECT_EQ(stored->word_count, 55) << "the crawl's count replaces the processing count";
  EXPECT_EQ(stored->internal_link_count, 3);
  EXPECT_EQ(stored->builder_type, "elementor");
  EXPECT_EQ(stored->last_synced_at, "2026-04-04T00:00:00+00:00");
  EXPECT_EQ(stored->post_type, "post") << "the type stays";
  EXPECT_EQ(stored->content_markdown, "# md");
  EXPECT_EQ(stored->content_clean, "clean");
  EXPECT_EQ(stored->content_hash, "hash1");
  // Depth and the incoming link count from the first store also survive the second store.
  EXPECT_EQ(stored->depth, 2);
  EXPECT_EQ(stored->incoming_internal_links, 4);
}

TEST_F(PostsTest, FirstStoreKeepsEveryField) {
  auto p = post("s1", 3);
  p.content_clean = "visible text";
  p.depth = 1;
  p.wp_modified_gmt = "2026-01-01T00:00:00";
  ASSERT_TRUE(db_->upsert_post(p));
  // A first insert keeps back nothing. The whole record reads back equal, including content_clean,
  // depth and wp_modified_gmt.
  EXPECT_EQ(db_->get_post("s1", 3).value(), p);
  EXPECT_EQ(db_->get_post("s1", 4).value(), std::nullopt);
  // Lookups match on site and id together, so id 3 under another site is absent.
  EXPECT_EQ(db_->get_post("other", 3).value(), std::nullopt);
}

TEST_F(PostsTest, ListIsOrderedByWordPressIdAndCounted) {
  add_site("s2");
  // The posts are inserted out of order to show that the list is sorted by id, not by insertion
  // order.
  for (std::int64_t id : {30, 10, 20}) ASSERT_TRUE(db_->upsert_post(post("s1", id)));
  ASSERT_TRUE(db_->upsert_post(post("s2", 5)));
  auto posts = db_->get_posts_for_site("s1").value();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].id, 10);
  EXPECT_EQ(posts[2].id, 30);
  EXPECT_EQ(db_->get_post_count("s1").value(), 3);
  EXPECT_EQ(db_->get_post_count("nothing").value(), 0);
  EXPECT_TRUE(db_->get_posts_for_site("nothing").value().empty());

  EXPECT_EQ(db_->get_post_permalinks("s1").value(),
            (std::vector<models::PostPermalink>{
                {10, "https://example.com/p10"}, {20, "https://example.com/p20"}, {30, "https://example.com/p30"}}));
  EXPECT_TRUE(db_->get_post_permalinks("nothing").value().empty());
}

TEST_F(PostsTest, BuilderPostsAreBuilderOwnedOrUnderTwentyWords) {
  struct Case {
    std::int64_t id;
    std::optional<std::string> builder;
    std::int32_t words;
  };
  // Post 1 counts because it has a builder set, and posts 2 and 4 count because they have 19 and 0
  // words. Post 3 has exactly 20 words and no builder, so it does not count. The threshold is
  // therefore strictly below 20, giving 3.
  for (const auto& c : {Case{1, "bricks", 500}, Case{2, std::nullopt, 19}, Case{3, std::nullopt, 20},
                        Case{4, std::nullopt, 0}}) {
    auto p = post("s1", c.id);
    p.builder_type = c.builder;
    p.word_count = c.words;
    ASSERT_TRUE(db_->upsert_post(p));
  }
  EXPECT_EQ(db_->count_builder_posts_for_site("s1").value(), 3);
}

TEST_F(PostsTest, SingleFieldUpdates) {
  ASSERT_TRUE(db_->upsert_post(post("s1", 1)));
  ASSERT_TRUE(db_->update_post_builder_type("s1", 1, "wpbakery"));
  EXPECT_EQ(db_->get_post("s1", 1).value()->builder_type, "wpbakery");
  // Passing nullopt clears the builder type to NULL.
  ASSERT_TRUE(db_->update_post_builder_type("s1", 1, std::nullopt));
  EXPECT_EQ(db_->get_post("s1", 1).value()->builder_type, std::nullopt);

  // The clean text and the word count change together, while the Markdown stays absent.
  ASSERT_TRUE(db_->update_post_clean_content("s1", 1, "builder text", 42));
  auto p = db_->get_post("s1", 1).value();
  EXPECT_EQ(p->content_clean, "builder text");
  EXPECT_EQ(p->word_count, 42);
  EXPECT_EQ(p->content_markdown, std::nullopt);
}

TEST_F(PostsTest, DeletingPostsLeavesTheirChunksAndOpportunities) {
  ASSERT_TRUE(db_->upsert_post(post("s1", 1)));
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 0)));
  ASSERT_TRUE(db_->create_opportunity(opportunity("o1", "s1", 0.9)));
  // Chunks and opportunities reference sites, not posts, so deleting posts removes nothing from
  // them.
  ASSERT_TRUE(db_->delete_posts_for_site("s1"));
  EXPECT_EQ(db_->get_post_count("s1").value(), 0);
  EXPECT_EQ(db_->get_chunks_for_site("s1").value().size(), 1u);
  EXPECT_TRUE(db_->get_opportunity("o1").value().has_value());
}

}  // namespace
}  // namespace tavrin::storage::db::testing
