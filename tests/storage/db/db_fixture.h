// A freshly migrated database in a temporary directory, and record builders with
// plausible values, for the storage tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/db/database.h"
#include "support/temp_dir.h"

namespace tavrin::storage::db::testing {

// The released migrations in the order they apply: the one list a new migration is added to.
struct ReleasedMigration {
  std::int64_t version;
  std::string_view name;

  // Builds the name the runner logs. For example, version 3 with name jobs_table gives
  // V3__jobs_table.
  std::string full_name() const { return "V" + std::to_string(version) + "__" + std::string(name); }
};

// Version 4 has no entry. The tests index this array by position, not by version, so entry [2] is
// version 3.
inline constexpr ReleasedMigration kReleasedMigrations[] = {
    {1, "initial_schema"},
    {2, "chunks_and_embeddings"},
    {3, "jobs_table"},
    {5, "site_profile_ai_fields"},
    {6, "builder_support"},
    {7, "plugin_capabilities_elementor"},
    {8, "plugin_capabilities_builders"},
};

class DbTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory and a fully migrated database. A failed open stops
  // the test before db_ is used.
  void SetUp() override {
    auto opened = Database::open(dir_ / "tavrin.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = std::move(*opened);
  }

  // Runs one statement of test set-up or inspection directly on the connection.
  template <class... Args>
  void exec(std::string_view sql, const Args&... args) {
    // The value conn() returns is kept for the whole call, so the statement runs on the handle's
    // own connection.
    auto locked = db_->conn();
    ASSERT_TRUE(locked) << locked.error().message;
    auto done = (*locked)->execute(sql, args...);
    ASSERT_TRUE(done) << done.error().message << " in " << sql;
  }

  template <class... Args>
  std::int64_t count(std::string_view sql, const Args&... args) {
    // Returns -1 when the query fails, after recording a non-fatal failure.
    auto locked = db_->conn();
    EXPECT_TRUE(locked);
    auto value = (*locked)->query_i64(sql, args...);
    EXPECT_TRUE(value) << value.error().message << " in " << sql;
    return value.value_or(-1);
  }

  // Every builder here shares the same default created_at; tests that care about time pass their
  // own.
  models::Site add_site(const std::string& id, const std::string& created_at = "2026-01-01T00:00:00+00:00") {
    models::Site site{id, "Site " + id, "https://" + id + ".example", "admin", "[stored]", std::nullopt, created_at};
    auto done = db_->create_site(site);
    EXPECT_TRUE(done) << done.error().message;
    return site;
  }

  // Fills only the fields the tests need, with values built from the id so that each row's title,
  // permalink and content stay distinct.
  static models::Post post(const std::string& site_id, std::int64_t id) {
    models::Post p;
    p.id = id;
    p.site_id = site_id;
    p.post_type = "post";
    p.title = "Post " + std::to_string(id);
    p.permalink = "https://example.com/p" + std::to_string(id);
    p.content_raw = "<p>Body " + std::to_string(id) + "</p>";
    p.word_count = 2;
    return p;
  }

  static models::Chunk chunk(const std::string& site_id, std::int64_t post_id, std::int32_t index) {
    models::Chunk c;
    // The id joins site, post and index, so s1, 1 and 0 give s1_1_0. database_test relies on this
    // form to name the embedding.
    c.id = site_id + "_" + std::to_string(post_id) + "_" + std::to_string(index);
    c.site_id = site_id;
    c.post_id = post_id;
    c.chunk_index = index;
    c.heading = "Heading";
    c.content = "content of " + c.id;
    c.content_hash = "hash-" + c.id;
    c.word_count = 3;
    c.token_count = 4;
    c.created_at = "2026-01-01T00:00:00+00:00";
    return c;
  }

  static models::Opportunity opportunity(const std::string& id, const std::string& site_id, std::optional<double> score,
                                         const std::string& status = "pending") {
    // score may be nullopt for an unscored row. status defaults to pending, the state that
    // retire_pending_opportunity acts on.
    return models::Opportunity{id,     site_id, 1, 2, "keyword", "context", score, std::nullopt, status,
                               "2026-01-01T00:00:00+00:00", std::nullopt};
  }

  static models::SiteProfile profile(const std::string& site_id) {
    models::SiteProfile p;
    p.site_id = site_id;
    p.detected_type = "blog";
    p.analyzed_at = "2026-01-01T00:00:00+00:00";
    return p;
  }

  static models::SitePluginCapabilities capabilities(const std::string& site_id) {
    models::SitePluginCapabilities caps;
    caps.site_id = site_id;
    caps.checked_at = "2026-01-01T00:00:00+00:00";
    return caps;
  }

  tavrin::testing::TempDir dir_;
  std::unique_ptr<Database> db_;
};

}  // namespace tavrin::storage::db::testing
