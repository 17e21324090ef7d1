/*
 * Exercises the settings table, the naming and recognition of secret setting keys, whole-row
 * upserts of site profiles and plugin capability rows, and the per-site processing status counts.
 * The database tests run on the DbTest fixture and use its db_ handle, its raw exec and count
 * queries, and its record builders. Reads return a result that wraps an optional, so .value()
 * unwraps the result and an empty optional means no row.
 */
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "storage/secrets/keys.h"

namespace tavrin::storage::db::testing {
namespace {

class SettingsTest : public DbTest {};

TEST_F(SettingsTest, OneRowPerKeyWithTheLastValue) {
  EXPECT_EQ(db_->get_setting("ai_provider").value(), std::nullopt);
  ASSERT_TRUE(db_->set_setting("ai_provider", "openai"));
  ASSERT_TRUE(db_->set_setting("ai_provider", "gemini"));
  EXPECT_EQ(db_->get_setting("ai_provider").value(), "gemini");
  // Counting raw rows shows that the second set_setting overwrote the first instead of adding
  // another row for the same key.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'ai_provider'"), 1);

  ASSERT_TRUE(db_->set_setting("empty", ""));
  EXPECT_EQ(db_->get_setting("empty").value(), "") << "an empty value is a value";
  // set_setting takes a string, so a NULL value can only be stored through raw SQL. It reads back
  // as absent, the same as a key that was never stored.
  exec("INSERT INTO settings (key, value) VALUES ('null', NULL)");
  EXPECT_EQ(db_->get_setting("null").value(), std::nullopt);

  ASSERT_TRUE(db_->delete_setting("ai_provider"));
  EXPECT_EQ(db_->get_setting("ai_provider").value(), std::nullopt);
  // Deleting a key that has no row still succeeds.
  EXPECT_TRUE(db_->delete_setting("never-set"));
}

TEST(SecretKeys, NamesAndRecognition) {
  EXPECT_EQ(wp_password_key("abc"), "wp_password_abc");
  EXPECT_EQ(provider_api_key("voyage"), "voyage_api_key");
  // The cases pin the rule. A key is secret when it ends in "_api_key", so "api_key" alone and
  // "openai_api_keys" are not. A key is also secret when it begins with "wp_password_", so
  // "my_wp_password_1" is not.
  const std::pair<std::string, bool> cases[] = {
      {"openai_api_key", true},   {"wp_password_123", true}, {"wp_password_", true},  {"_api_key", true},
      {"ai_provider", false},     {"api_key", false},        {"openai_api_keys", false}, {"my_wp_password_1", false},
      {"last_seen_version", false},
  };
  for (const auto& [key, secret] : cases) EXPECT_EQ(is_secret_key(key), secret) << key;
}

class ProfilesTest : public DbTest {
 protected:
  // Profiles and capability rows reference sites, so s1 must exist before either can be written.
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
  }
};

TEST_F(ProfilesTest, UpsertReplacesTheWholeProfile) {
  auto full = profile("s1");
  full.has_blog = true;
  full.avg_post_length = 800;
  full.total_posts = 40;
  full.niche = "gardening";
  full.themes = "soil, seeds";
  full.ai_confidence = 0.85;
  ASSERT_TRUE(db_->upsert_site_profile(full));
  EXPECT_EQ(db_->get_site_profile("s1").value(), full);

  auto replacement = profile("s1");
  replacement.detected_type = "ecommerce";
  replacement.has_products = true;
  ASSERT_TRUE(db_->upsert_site_profile(replacement));
  auto stored = db_->get_site_profile("s1").value();
  EXPECT_EQ(stored, replacement);
  // Upsert writes every column, so a field left empty in the new record clears the stored value
  // instead of keeping it.
  EXPECT_EQ(stored->niche, std::nullopt) << "absent fields clear what was stored";
  EXPECT_EQ(count("SELECT COUNT(*) FROM site_profiles"), 1);

  ASSERT_TRUE(db_->delete_site_profile("s1"));
  EXPECT_EQ(db_->get_site_profile("s1").value(), std::nullopt);
}

TEST_F(ProfilesTest, PluginCapabilitiesRoundTripAndReplace) {
  EXPECT_EQ(db_->get_plugin_capabilities("s1").value(), std::nullopt);
  auto caps = capabilities("s1");
  caps.plugin_version = "1.4.0";
  caps.supports_bricks = true;
  caps.supports_beaver = true;
  caps.elementor_detected = true;
  ASSERT_TRUE(db_->upsert_plugin_capabilities(caps));
  EXPECT_EQ(db_->get_plugin_capabilities("s1").value(), caps);

  auto absent = capabilities("s1");
  // Changing checked_at makes this record differ from the first one, so an equal read-back proves
  // that the row was replaced.
  absent.checked_at = "2026-09-09T00:00:00+00:00";
  ASSERT_TRUE(db_->upsert_plugin_capabilities(absent));
  EXPECT_EQ(db_->get_plugin_capabilities("s1").value(), absent);
  // count returns the single row's sum of the three flags set earlier. A result of 0 shows that
  // the replacement reset all of them.
  EXPECT_EQ(count("SELECT supports_bricks + supports_beaver + elementor_detected FROM site_plugin_capabilities"), 0);
}

class StatusTest : public DbTest {};

TEST_F(StatusTest, FiveIndependentCountsOfOneSite) {
  add_site("s1");
  add_site("s2");
  // s1 gets ten posts. Posts 0 to 6 also get Markdown and clean text, which gives the 7 in the
  // second count and part of the 9 in the third.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(db_->upsert_post(post("s1", i)));
    if (i < 7) {
      ASSERT_TRUE(db_->update_post_processed_content("s1", i, "md", "clean", "h", 5));
    }
  }
  // Two more posts get clean text from the crawl's builder text, without Markdown.
  ASSERT_TRUE(db_->update_post_clean_content("s1", 7, "builder text", 3));
  ASSERT_TRUE(db_->update_post_clean_content("s1", 8, "builder text", 3));
  for (int i = 0; i < 40; ++i) {
    // i % 10 picks the post and i / 10 picks the chunk index, so each of the ten posts gets chunks
    // 0 to 3. For example, i = 23 gives post 3, chunk 2.
    auto c = chunk("s1", i % 10, i / 10);
    ASSERT_TRUE(db_->create_chunk(c));
    // Only the first 25 chunks are marked embedded, which gives the last count.
    if (i < 25) {
      ASSERT_TRUE(db_->update_chunk_embedding_status(c.id, "m", "2026-01-01T00:00:00+00:00"));
    }
  }
  // One post and one chunk for s2 show that every count is filtered by site.
  ASSERT_TRUE(db_->upsert_post(post("s2", 1)));
  ASSERT_TRUE(db_->create_chunk(chunk("s2", 1, 0)));

  EXPECT_EQ(db_->get_processing_status("s1").value(), (models::ProcessingStatus{10, 7, 9, 40, 25}));
  EXPECT_EQ(db_->get_processing_status("s2").value(), (models::ProcessingStatus{1, 0, 0, 1, 0}));
  // A site with no rows yields a zeroed status, not an error.
  EXPECT_EQ(db_->get_processing_status("none").value(), (models::ProcessingStatus{}));
}

}  // namespace
}  // namespace tavrin::storage::db::testing
