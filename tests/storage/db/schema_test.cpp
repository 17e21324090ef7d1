// The schema after the last migration, checked through SQLite's own description of the
// tables (PRAGMA table_info, index_list, index_info, foreign_key_list) against the table
// layout the application's records and statements are written for.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db_fixture.h"
#include "storage/db/embedded.h"
#include "storage/db/migrations.h"
#include "support/log_capture.h"

namespace tavrin::storage::db::testing {
namespace {

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  std::string default_value;  // as written in the schema; empty: none
  int pk = 0;                 // position in the primary key, 0: not part of it

  // Defaulted equality compares all five fields, so a changed type, nullability, default or key
  // position fails the table check.
  bool operator==(const Column&) const = default;
};

// Prints a column readably in gtest failure messages.
void PrintTo(const Column& c, std::ostream* out) {
  *out << c.name << " " << c.type << (c.not_null ? " NOT NULL" : "") << " default[" << c.default_value << "] pk"
       << c.pk;
}

// SQLite reports a column default as its text, so CURRENT_TIMESTAMP defaults are compared by this
// spelling, and quoted defaults such as 'pending' keep their quotes.
const std::string CT = "CURRENT_TIMESTAMP";

// Expected columns of every table, listed in cid order. posts has a two-column primary key,
// site_id then id, so the same id can exist under several sites. Single TEXT keys show not_null
// false, while posts.id shows true. The capability flags are not stored in record order:
// checked_at sits between the Bricks and Elementor columns. schema_history reports its declared
// types verbatim.
const std::map<std::string, std::vector<Column>> kTables = {
    {"sites",
     {{"id", "TEXT", false, "", 1},
      {"name", "TEXT", true, "", 0},
      {"base_url", "TEXT", true, "", 0},
      {"username", "TEXT", true, "", 0},
      {"app_password_encrypted", "TEXT", true, "", 0},
      {"last_crawl_at", "DATETIME", false, "", 0},
      {"created_at", "DATETIME", false, CT, 0}}},
    {"posts",
     {{"id", "INTEGER", true, "", 2},
      {"site_id", "TEXT", true, "", 1},
      {"type", "TEXT", true, "", 0},
      {"title", "TEXT", false, "", 0},
      {"permalink", "TEXT", false, "", 0},
      {"content_raw", "TEXT", false, "", 0},
      {"content_clean", "TEXT", false, "", 0},
      {"content_hash", "TEXT", false, "", 0},
      {"word_count", "INTEGER", false, "0", 0},
      {"internal_link_count", "INTEGER", false, "0", 0},
      {"external_link_count", "INTEGER", false, "0", 0},
      {"incoming_internal_links", "INTEGER", false, "0", 0},
      {"depth", "INTEGER", false, "", 0},
      {"wp_modified_gmt", "DATETIME", false, "", 0},
      {"last_synced_at", "DATETIME", false, "", 0},
      {"content_markdown", "TEXT", false, "", 0},
      {"builder_type", "TEXT", false, "", 0}}},
    {"opportunities",
     {{"id", "TEXT", false, "", 1},
      {"site_id", "TEXT", true, "", 0},
      {"source_post_id", "INTEGER", true, "", 0},
      {"target_post_id", "INTEGER", true, "", 0},
      {"keyword", "TEXT", true, "", 0},
      {"context", "TEXT", false, "", 0},
      {"score", "REAL", false, "", 0},
      {"ai_reasoning", "TEXT", false, "", 0},
      {"status", "TEXT", false, "'pending'", 0},
      {"created_at", "DATETIME", false, CT, 0},
      {"applied_at", "DATETIME", false, "", 0}}},
    {"settings", {{"key", "TEXT", false, "", 1}, {"value", "TEXT", false, "", 0}}},
    {"chunks",
     {{"id", "TEXT", false, "", 1},
      {"site_id", "TEXT", true, "", 0},
      {"post_id", "INTEGER", true, "", 0},
      {"chunk_index", "INTEGER", true, "", 0},
      {"heading", "TEXT", false, "", 0},
      {"content", "TEXT", true, "", 0},
      {"content_hash", "TEXT", true, "", 0},
      {"word_count", "INTEGER", true, "0", 0},
      {"token_count", "INTEGER", false, "", 0},
      {"embedding_model", "TEXT", false, "", 0},
      {"embedded_at", "DATETIME", false, "", 0},
      {"created_at", "DATETIME", false, CT, 0}}},
    {"chunk_embeddings",
     {{"chunk_id", "TEXT", false, "", 1},
      {"embedding", "BLOB", true, "", 0},
      {"model", "TEXT", true, "", 0},
      {"dimension", "INTEGER", true, "", 0},
      {"created_at", "DATETIME", false, CT, 0}}},
    {"existing_links",
     {{"id", "TEXT", false, "", 1},
      {"site_id", "TEXT", true, "", 0},
      {"source_post_id", "INTEGER", true, "", 0},
      {"target_post_id", "INTEGER", false, "", 0},
      {"target_url", "TEXT", true, "", 0},
      {"anchor_text", "TEXT", true, "", 0},
      {"is_internal", "BOOLEAN", true, "1", 0},
      {"created_at", "DATETIME", false, CT, 0}}},
    {"site_profiles",
     {{"site_id", "TEXT", false, "", 1},
      {"detected_type", "TEXT", true, "'mixed'", 0},
      {"has_products", "BOOLEAN", false, "0", 0},
      {"has_blog", "BOOLEAN", false, "0", 0},
      {"has_docs", "BOOLEAN", false, "0", 0},
      {"avg_post_length", "INTEGER", false, "", 0},
      {"total_posts", "INTEGER", false, "", 0},
      {"total_pages", "INTEGER", false, "", 0},
      {"category_count", "INTEGER", false, "", 0},
      {"tag_count", "INTEGER", false, "", 0},
      {"analyzed_at", "DATETIME", false, CT, 0},
      {"niche", "TEXT", false, "", 0},
      {"audience", "TEXT", false, "", 0},
      {"tone", "TEXT", false, "", 0},
      {"themes", "TEXT", false, "", 0},
      {"content_style", "TEXT", false, "", 0},
      {"ai_confidence", "REAL", false, "", 0}}},
    {"jobs",
     {{"id", "TEXT", false, "", 1},
      {"site_id", "TEXT", true, "", 0},
      {"job_type", "TEXT", true, "", 0},
      {"status", "TEXT", true, "'running'", 0},
      {"started_at", "TEXT", true, "", 0},
      {"completed_at", "TEXT", false, "", 0},
      {"error", "TEXT", false, "", 0}}},
    {"site_plugin_capabilities",
     {{"site_id", "TEXT", false, "", 1},
      {"plugin_version", "TEXT", false, "", 0},
      {"supports_bricks", "INTEGER", true, "0", 0},
      {"bricks_detected", "INTEGER", true, "0", 0},
      {"checked_at", "TEXT", true, "", 0},
      {"supports_elementor", "INTEGER", true, "0", 0},
      {"elementor_detected", "INTEGER", true, "0", 0},
      {"supports_wpbakery", "INTEGER", true, "0", 0},
      {"supports_beaver", "INTEGER", true, "0", 0},
      {"wpbakery_detected", "INTEGER", true, "0", 0},
      {"beaver_detected", "INTEGER", true, "0", 0}}},
    {"schema_history",
     {{"version", "int4", false, "", 1},
      {"name", "VARCHAR(255)", false, "", 0},
      {"applied_on", "VARCHAR(255)", false, "", 0},
      {"checksum", "VARCHAR(255)", false, "", 0}}},
};

// A named index as the tests compare it: its table, its key columns in order, and whether it is
// unique.
struct Index {
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
  bool operator==(const Index&) const = default;
};

// The named indexes, all plain.
const std::map<std::string, Index> kIndexes = {
    {"idx_posts_site_id", {"posts", {"site_id"}}},
    {"idx_opportunities_site_id", {"opportunities", {"site_id"}}},
    {"idx_opportunities_status", {"opportunities", {"status"}}},
    {"idx_chunks_site_id", {"chunks", {"site_id"}}},
    {"idx_chunks_post_id", {"chunks", {"site_id", "post_id"}}},
    {"idx_chunks_content_hash", {"chunks", {"content_hash"}}},
    {"idx_chunk_embeddings_model", {"chunk_embeddings", {"model"}}},
    {"idx_existing_links_site_id", {"existing_links", {"site_id"}}},
    {"idx_existing_links_source", {"existing_links", {"site_id", "source_post_id"}}},
    {"idx_existing_links_target", {"existing_links", {"site_id", "target_post_id"}}},
    {"idx_jobs_site_id", {"jobs", {"site_id"}}},
    {"idx_jobs_status", {"jobs", {"status"}}},
};

// Every reference, each ON DELETE CASCADE: table.column -> parent.column.
const std::set<std::string> kForeignKeys = {
    "posts.site_id->sites.id",          "opportunities.site_id->sites.id",
    "chunks.site_id->sites.id",         "chunk_embeddings.chunk_id->chunks.id",
    "existing_links.site_id->sites.id", "site_profiles.site_id->sites.id",
    "jobs.site_id->sites.id",           "site_plugin_capabilities.site_id->sites.id",
};

class SchemaTest : public DbTest {
 protected:
  std::vector<std::string> index_columns(const std::string& index) {
    auto locked = db_->conn();
    return (*locked)
        ->query_all("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", [](RowReader& r) { return r.text(0); },
                    index)
        .value();
  }
};

TEST_F(SchemaTest, TablesAndColumnsAreExactlyTheReleasedOnes) {
  auto locked = db_->conn();
  ASSERT_TRUE(locked);
  auto& c = **locked;
  // Internal tables whose names start with sqlite_ are left out, so only the application's tables
  // are compared.
  auto tables = c.query_all("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                            [](RowReader& r) { return r.text(0); });
  ASSERT_TRUE(tables);
  std::set<std::string> expected_names;
  for (const auto& [name, columns] : kTables) expected_names.insert(name);
  // Comparing the sets of names catches both an extra table and a missing one before the per-table
  // checks run.
  EXPECT_EQ(std::set<std::string>(tables->begin(), tables->end()), expected_names);

  for (const auto& [table, expected] : kTables) {
    auto columns = c.query_all(
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid",
        [](RowReader& r) {
          // A NULL dflt_value means no default and becomes the empty string, matching Column's
          // convention. notnull and pk arrive as integers.
          return Column{r.text(0), r.text(1), r.i64(2) != 0, r.opt_text(3).value_or(""), static_cast<int>(r.i64(4))};
        },
        table);
    ASSERT_TRUE(columns) << columns.error().message;
    EXPECT_EQ(*columns, expected) << "table " << table;
  }
}

// Sorts each table's indexes by origin. 'c' marks an index made by CREATE INDEX and 'u' one made
// for a UNIQUE constraint. Primary-key indexes, marked 'pk', are not collected.
TEST_F(SchemaTest, NamedIndexesArePlainAndCoverTheirColumns) {
  std::map<std::string, Index> found;
  std::vector<std::pair<std::string, std::vector<std::string>>> unique_constraints;
  for (const auto& [table, columns] : kTables) {
    struct Entry {
      std::string name;
      bool unique;
      std::string origin;
    };
    auto entries = (*db_->conn())
                       ->query_all("SELECT name, \"unique\", origin FROM pragma_index_list(?1)",
                                   [](RowReader& r) { return Entry{r.text(0), r.i64(1) != 0, r.text(2)}; }, table);
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) {
      if (e.origin == "c") {
        // The unique flag is kept, and every kIndexes entry leaves it false, so a named index that
        // became unique would fail the comparison.
        found[e.name] = Index{table, index_columns(e.name), e.unique};
      } else if (e.origin == "u") {
        unique_constraints.emplace_back(table, index_columns(e.name));
      }
    }
  }
  EXPECT_EQ(found, kIndexes);
  // Exactly two UNIQUE constraints exist. One allows a single chunk per site, post and chunk
  // index. The other allows a single link per site, source post, target URL and anchor text.
  EXPECT_EQ(unique_constraints.size(), 2u);
  EXPECT_NE(std::find(unique_constraints.begin(), unique_constraints.end(),
                      std::pair<std::string, std::vector<std::string>>{"chunks", {"site_id", "post_id", "chunk_index"}}),
            unique_constraints.end());
  EXPECT_NE(std::find(unique_constraints.begin(), unique_constraints.end(),
                      std::pair<std::string, std::vector<std::string>>{
                          "existing_links", {"site_id", "source_post_id", "target_url", "anchor_text"}}),
            unique_constraints.end());
}

TEST_F(SchemaTest, EveryReferenceCascadesOnDelete) {
  std::set<std::string> found;
  for (const auto& [table, columns] : kTables) {
    auto locked = db_->conn();
    auto keys = (*locked)->query_all(
        "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?1)",
        [&](RowReader& r) {
          auto text = table + "." + r.text(1) + "->" + r.text(0) + "." + r.text(2);
          // The check runs inside the row reader, so each reference must cascade on delete, not
          // just the set of references as a whole.
          EXPECT_EQ(r.text(3), "CASCADE") << text;
          return text;
        },
        table);
    ASSERT_TRUE(keys);
    found.insert(keys->begin(), keys->end());
  }
  // The set matching proves that no reference points at posts, only at sites and chunks.
  EXPECT_EQ(found, kForeignKeys);
}

// Three lists must agree in order: the released migrations, the embedded scripts, and the
// schema_history rows read back by version. The rows are written as version:name, so a migration
// applied twice or skipped shows up as a mismatch.
TEST_F(SchemaTest, TheEmbeddedScriptsAndTheHistoryAreTheReleasedMigrations) {
  std::vector<std::string> released, history_rows, embedded;
  for (const auto& m : kReleasedMigrations) {
    released.push_back(m.full_name());
    history_rows.push_back(std::to_string(m.version) + ":" + std::string(m.name));
  }
  for (const auto& script : migrations::embedded_scripts()) embedded.emplace_back(script.full_name);
  EXPECT_EQ(embedded, released);

  auto locked = db_->conn();
  auto rows = (*locked)->query_all("SELECT version, name FROM schema_history ORDER BY version", [](RowReader& r) {
    return std::to_string(r.i64(0)) + ":" + r.text(1);
  });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, history_rows) << "each applied once";
}

}  // namespace
}  // namespace tavrin::storage::db::testing
