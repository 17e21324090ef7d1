#include "storage/db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <span>
#include <stdexcept>
#include <thread>

#include "db_fixture.h"
#include "storage/db/embedded.h"
#include "storage/db/migrations.h"
#include "support/log_capture.h"

namespace tavrin::storage::db::testing {
namespace {

using tavrin::testing::LogCapture;
using tavrin::testing::TempDir;

std::string pragma_text(Database& db, std::string_view pragma) {
  auto value = (*db.conn())->query_optional(pragma, [](RowReader& r) { return r.text(0); });
  return value && *value ? **value : "<" + (value ? std::string("no row") : value.error().message) + ">";
}

// Yields -1 when the query fails, so the expectation fails on a visible value instead of an
// unchecked error.
std::int64_t pragma_int(Database& db, std::string_view pragma) { return (*db.conn())->query_i64(pragma).value_or(-1); }

TEST(DatabaseOpen, CreatesTheFileConfiguresTheConnectionAndMigrates) {
  TempDir dir;
  LogCapture log;
  auto db = Database::open(dir / "tavrin.db");
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_TRUE(std::filesystem::exists(dir / "tavrin.db"));
  EXPECT_TRUE(log.contains("Running database migrations..."));
  // The count comes from kReleasedMigrations, so adding a migration to that list keeps this
  // expectation in step.
  EXPECT_TRUE(log.contains("going to apply " + std::to_string(std::size(kReleasedMigrations)) +
                           " migrations in multiple transactions."));
  EXPECT_TRUE(log.contains("Database migrations complete"));

  // These four values are read back from the connection that Database hands out, so they check the
  // settings open applied to it.
  EXPECT_EQ(pragma_int(**db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(pragma_int(**db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(pragma_text(**db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_int(**db, "PRAGMA synchronous"), 1);  // NORMAL
}

TEST(DatabaseOpen, ReopeningAppliesNothingAndStillLogsBothLines) {
  TempDir dir;
  // The first open migrates fully and only the second open's log is captured, so every expected
  // line comes from a run that has nothing to do.
  ASSERT_TRUE(Database::open(dir / "tavrin.db"));
  LogCapture log;
  auto db = Database::open(dir / "tavrin.db");
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_TRUE(log.contains("Running database migrations..."));
  // std::end(...)[-1] is the last released entry, the highest version the first open reached.
  EXPECT_TRUE(log.contains("current version: " + std::to_string(std::end(kReleasedMigrations)[-1].version)));
  EXPECT_TRUE(log.contains("no migrations to apply"));
  EXPECT_TRUE(log.contains("Database migrations complete"));
  EXPECT_FALSE(log.mentions("applying migration"));
}

TEST(DatabaseOpen, UpgradesAnOlderDatabaseInVersionOrderKeepingItsRows) {
  TempDir dir;
  {
    // Builds a database at the third released version by running only the first three embedded
    // scripts on a bare Connection. The block scope closes that connection before Database::open
    // reopens the file.
    auto conn = Connection::open((dir / "tavrin.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn);
    std::vector<migrations::Script> first_three;
    // first(3) takes the first three embedded scripts, which the checks below treat as
    // kReleasedMigrations[0] to [2].
    for (const auto& s : migrations::embedded_scripts().first(3)) {
      first_three.push_back({std::string(s.full_name), std::string(s.sql)});
    }
    ASSERT_TRUE(migrations::Runner(first_three).run(*conn));
    // These rows are written under the old schema. After the later migrations run, the profile
    // must still read back with its detected_type intact and niche unset.
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO sites (id, name, base_url, username, app_password_encrypted, created_at) "
        "VALUES ('s1', 'n', 'u', 'a', '[stored]', 't');"
        "INSERT INTO site_profiles (site_id, detected_type, analyzed_at) VALUES ('s1', 'blog', 't');"));
  }
  LogCapture log;
  auto db = Database::open(dir / "tavrin.db");
  ASSERT_TRUE(db) << db.error().message;
  std::vector<std::string> applying;
  for (const auto& e : log.entries()) {
    if (e.message.starts_with("applying migration: ")) applying.push_back(e.message);
  }
  std::vector<std::string> later;
  // The expected lines are every released migration after the third, in list order, so the
  // comparison also catches a skipped, repeated or reordered migration.
  for (const auto& m : std::span(kReleasedMigrations).subspan(3)) {
    later.push_back("applying migration: " + m.full_name() + " ...");
  }
  EXPECT_EQ(applying, later);
  // kReleasedMigrations[2] is the third entry, the version this run starts from.
  EXPECT_TRUE(log.contains("current version: " + std::to_string(kReleasedMigrations[2].version)));
  auto profile = (*db)->get_site_profile("s1");
  ASSERT_TRUE(profile && *profile);
  EXPECT_EQ((*profile)->detected_type, "blog");
  EXPECT_EQ((*profile)->niche, std::nullopt);
}

TEST(DatabaseOpen, AnEditedAppliedScriptIsRefusedBeforeAnythingRuns) {
  TempDir dir;
  ASSERT_TRUE(Database::open(dir / "tavrin.db"));
  {
    auto conn = Connection::open((dir / "tavrin.db").string(), SQLITE_OPEN_READWRITE);
    // Overwriting the stored checksum of version 3 makes the recorded script differ from the
    // embedded one, and the next open must detect this before applying anything.
    ASSERT_TRUE(conn->execute_batch("UPDATE schema_history SET checksum = '12345' WHERE version = 3"));
  }
  LogCapture log;
  auto db = Database::open(dir / "tavrin.db");
  ASSERT_FALSE(db);
  // The caller gets only a generic message. The specific reason appears in the log, which holds
  // exactly one ERROR entry.
  EXPECT_EQ(db.error().message, "Migration failed");
  EXPECT_TRUE(log.contains("Migration failed: applied migration V3__jobs_table is different than filesystem one "
                           "V3__jobs_table"));
  EXPECT_FALSE(log.contains("Database migrations complete"));
  auto errors = 0;
  for (const auto& e : log.entries()) errors += e.level == "ERROR";
  EXPECT_EQ(errors, 1);
}

TEST(DatabaseOpen, UnopenablePathsFail) {
  TempDir dir;
  // A missing parent directory is not created, and SQLite's own open error is passed through.
  auto missing_dir = Database::open(dir / "no-such-dir" / "tavrin.db");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().message, "unable to open database file");

  // A path with a NUL byte inside must fail without creating a file named after the part before
  // the NUL.
  auto with_nul = Database::open(std::filesystem::path(std::string((dir / "a").string() + '\0' + "b")));
  ASSERT_FALSE(with_nul);
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

class HandleTest : public DbTest {};

TEST_F(HandleTest, AStatementErrorEndsOnlyThatCall) {
  add_site("s1");
  // Creating id s1 a second time breaks the primary key, and the extended SQLite code is returned.
  // The existing row and the handle stay usable afterwards.
  auto duplicate = db_->create_site(models::Site{"s1", "n", "u", "a", "[stored]", std::nullopt, "t"});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: sites.id");
  EXPECT_EQ(duplicate.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_TRUE(db_->get_site("s1").value().has_value());
}

TEST_F(HandleTest, AnExceptionWhileTheLockIsHeldPoisonsEveryLaterCall) {
  add_site("s1");
  // The throw escapes while the transaction holds the lock, and that is what poisons the handle.
  // The set_setting result is discarded because only the throw matters here.
  EXPECT_THROW(db_->transaction([](Tx& tx) -> DbResult<void> {
    (void)tx.set_setting("k", "v");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);

  // Every later entry point, conn() and transaction() included, reports this same error with code
  // 6.
  auto expect_poisoned = [](const DbError& e) {
    EXPECT_EQ(e.message, "Database lock poisoned \u2014 a previous operation panicked");
    EXPECT_EQ(e.code, 6);
  };
  expect_poisoned(db_->get_site("s1").error());
  expect_poisoned(db_->get_setting("k").error());
  expect_poisoned(db_->get_processing_status("s1").error());
  expect_poisoned(db_->conn().error());
  expect_poisoned(db_->transaction([](Tx&) -> DbResult<void> { return {}; }).error());
  expect_poisoned(db_->get_all_sites().error());  // still poisoned: it never clears
}

TEST_F(HandleTest, AnExceptionOutsideTheLockDoesNotPoison) {
  // The exception is thrown after get_site has returned and released the lock, so later calls
  // still succeed.
  try {
    auto site = db_->get_site("x");
    (void)site;
    throw std::runtime_error("after the call");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(db_->get_all_sites());
}

TEST_F(HandleTest, TransactionCommitsOnValueAndRollsBackOnError) {
  add_site("s1");
  // A callback that returns a value commits, and the transaction yields that value. Both upserts
  // become visible together.
  auto committed = db_->transaction([](Tx& tx) -> DbResult<int> {
    if (auto done = tx.upsert_post(post("s1", 1)); !done) return tl::unexpected(done.error());
    if (auto done = tx.upsert_post(post("s1", 2)); !done) return tl::unexpected(done.error());
    return 42;
  });
  ASSERT_TRUE(committed) << committed.error().message;
  EXPECT_EQ(*committed, 42);
  EXPECT_EQ(db_->get_post_count("s1").value(), 2);

  auto rolled_back = db_->transaction([](Tx& tx) -> DbResult<void> {
    if (auto done = tx.upsert_post(post("s1", 3)); !done) return done;
    // This write breaks the foreign key to sites, so the whole transaction is rolled back, post 3
    // included, and the write's error is returned.
    return tx.upsert_post(post("no-such-site", 4));  // foreign-key failure
  });
  ASSERT_FALSE(rolled_back);
  EXPECT_EQ(rolled_back.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(db_->get_post_count("s1").value(), 2) << "post 3 must be rolled back with the failing write";
  EXPECT_TRUE(db_->get_all_sites()) << "a rolled-back transaction leaves the handle usable";
}

TEST_F(HandleTest, UsingTheHandleInsideItsOwnTransactionIsAnErrorNotADeadlock) {
  // Calling the handle inside its own transaction callback returns SQLITE_MISUSE instead of
  // waiting on the lock this thread already holds. The failed transaction does not poison the
  // handle.
  auto result = db_->transaction([&](Tx&) { return db_->get_setting("k"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, SQLITE_MISUSE);
  EXPECT_TRUE(db_->get_setting("k")) << "the handle works again after the transaction";
}

TEST_F(HandleTest, ConcurrentCallersAreSerialised) {
  add_site("s1");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Each of the 8 threads writes 100 posts with id t*1000+i, so thread 3 writes ids 3000 to 3099.
  // No two threads share an id, so the final count must be 8*100 = 800.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        auto id = t * 1000 + i;
        if (!db_->upsert_post(post("s1", id))) ++failures;
        // value_or(std::nullopt) counts both a failed query and a missing row as a failure.
        if (!db_->get_post("s1", id).value_or(std::nullopt)) ++failures;
        if (!db_->set_setting("thread" + std::to_string(t), std::to_string(i))) ++failures;
        if (!db_->get_processing_status("s1")) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(db_->get_post_count("s1").value(), 800);
}

TEST_F(HandleTest, DeletingASiteLeavesNoRowOfItInAnyTable) {
  // Both sites get one row in every dependent table, so the checks can show that the delete spares
  // the other site.
  for (const std::string site : {"gone", "kept"}) {
    add_site(site);
    ASSERT_TRUE(db_->upsert_post(post(site, 1)));
    ASSERT_TRUE(db_->create_chunk(chunk(site, 1, 0)));
    // The embedding id is the one chunk() builds for post 1, index 0.
    ASSERT_TRUE(db_->create_chunk_embedding({site + "_1_0", {1.0f, 2.0f}, "m", 2, "t"}));
    ASSERT_TRUE(db_->create_existing_link({site + "-l", site, 1, 2, "https://x", "anchor", true, "t"}));
    ASSERT_TRUE(db_->create_opportunity(opportunity(site + "-o", site, 0.5)));
    ASSERT_TRUE(db_->upsert_site_profile(profile(site)));
    ASSERT_TRUE(db_->create_job({site + "-j", site, "crawling", "running", "t", {}, {}}));
    ASSERT_TRUE(db_->upsert_plugin_capabilities(capabilities(site)));
  }
  ASSERT_TRUE(db_->delete_site("gone"));
  for (const std::string table : {"posts", "chunks", "existing_links", "opportunities", "site_profiles", "jobs",
                                  "site_plugin_capabilities"}) {
    // Only table names from the fixed list are pasted into the SQL; the site id is bound as a
    // parameter.
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + table + " WHERE site_id = ?1", std::string("gone")), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + table + " WHERE site_id = ?1", std::string("kept")), 1) << table;
  }
  // chunk_embeddings is counted over the whole table. One row left, and that row being kept_1_0,
  // shows that only the deleted site's embedding went.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 1);
  EXPECT_TRUE(db_->get_chunk_embedding("kept_1_0").value().has_value());
  // Deleting an id that has no rows still succeeds.
  EXPECT_TRUE(db_->delete_site("never-existed")) << "deleting an unknown site succeeds";
}

}  // namespace
}  // namespace tavrin::storage::db::testing
