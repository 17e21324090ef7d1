/*
 * Checks the migration machinery that sits below Database. It covers the SipHash-1-3 hasher
 * against fixed vectors, the checksum that binds a script's name, version and text, and Runner on
 * a bare Connection. Runner orders the scripts it is given by version and checks every applied
 * history row against them before running anything. It then applies each pending script in its own
 * transaction together with that script's schema_history row. The tests read schema_history and
 * sqlite_master directly to see what was committed after success, refusal and failure partway
 * through a run.
 */
#include "storage/db/migrations.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "storage/db/embedded.h"
#include "storage/db/siphash.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "time/rfc3339.h"

namespace tavrin::storage::db::migrations {
namespace {

using tavrin::testing::LogCapture;
using tavrin::testing::TempDir;

TEST(SipHash13, KnownVectors) {
  // Finishing with nothing written must still give the fixed value for empty input.
  EXPECT_EQ(SipHasher13().finish(), 15130871412783076140ULL);
  // The same function as CPython's str/bytes hash with a zero seed (PYTHONHASHSEED=0).
  auto hash = [](std::string_view text) {
    SipHasher13 hasher;
    hasher.write(text);
    return hasher.finish();
  };
  EXPECT_EQ(hash("a"), 4644417185603328019ULL);
  EXPECT_EQ(hash("abc"), 13851880170939887858ULL);
  EXPECT_EQ(hash("hello world, this is long"), 7650859633215404784ULL);
}

// The pieces end at bytes 4, 16 and 19, so one write ends inside an 8-byte word and the hasher
// must carry the partial word into the next write.
TEST(SipHash13, FeedingInPiecesEqualsFeedingWhole) {
  SipHasher13 whole;
  whole.write("0123456789abcdefXYZ");
  SipHasher13 pieces;
  pieces.write("0123");
  pieces.write("456789abcdef");
  pieces.write("XYZ");
  EXPECT_EQ(whole.finish(), pieces.finish());
}

// A single trailing space, or the version alone, changes the checksum, so an edited or renumbered
// applied script is caught.
TEST(MigrationChecksum, CoversNameVersionAndText) {
  EXPECT_EQ(checksum("initial_schema", 1, ""), 3366688053342389413ULL);
  EXPECT_EQ(checksum("jobs_table", 3, "CREATE TABLE IF NOT EXISTS t (a INTEGER);\n"), 5234350691974933193ULL);
  EXPECT_EQ(checksum("a", 1, "b"), 7401274791218319300ULL);
  EXPECT_NE(checksum("a", 1, "b "), checksum("a", 1, "b"));
  EXPECT_NE(checksum("a", 2, "b"), checksum("a", 1, "b"));
}

// Works on a plain Connection rather than Database, so no migrations have run and schema_history
// is absent until Runner or the test creates it.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open((dir_ / "m.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened);
    conn_ = std::move(*opened);
  }

  std::vector<std::int64_t> history_versions() {
    return conn_.query_all("SELECT version FROM schema_history ORDER BY version", [](RowReader& r) { return r.i64(0); })
        .value();
  }

  bool table_exists(std::string_view name) {
    return conn_.query_i64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", name).value() == 1;
  }

  TempDir dir_;
  Connection conn_;
};

// Test scripts use the V<version>__<name> form. The history row stores only the part after the
// double underscore, as the first test checks.
const Script kV1{"V1__first", "CREATE TABLE a (x INTEGER);\n"};
const Script kV2{"V2__second", "CREATE TABLE b (y TEXT);\nALTER TABLE a ADD COLUMN z TEXT;\n"};

TEST_F(RunnerTest, FreshDatabaseGetsEveryScriptOnceInVersionOrder) {
  LogCapture log;
  // The scripts are given out of order but still apply by version, and the report lists their full
  // names.
  auto report = Runner({kV2, kV1}).run(conn_);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->applied, (std::vector<std::string>{"V1__first", "V2__second"}));
  EXPECT_TRUE(table_exists("a"));
  EXPECT_TRUE(table_exists("b"));

  struct Row {
    std::int64_t version;
    std::string name, applied_on, checksum;
  };
  auto rows = conn_.query_all("SELECT version, name, applied_on, checksum FROM schema_history ORDER BY version",
                              [](RowReader& r) { return Row{r.i64(0), r.text(1), r.text(2), r.text(3)}; });
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "first");
  EXPECT_EQ((*rows)[1].name, "second");
  // The stored checksum is the decimal text of checksum(name, version, sql), where name has no V
  // prefix.
  EXPECT_EQ((*rows)[1].checksum, std::to_string(checksum("second", 2, kV2.sql)));
  EXPECT_TRUE(time::parse_rfc3339((*rows)[0].applied_on).has_value()) << (*rows)[0].applied_on;
  // applied_on is an RFC 3339 time in UTC, written with a +00:00 offset rather than Z.
  EXPECT_TRUE((*rows)[0].applied_on.ends_with("+00:00"));

  EXPECT_TRUE(log.contains("schema history table is empty, going to apply all migrations"));
  EXPECT_TRUE(log.contains("going to apply 2 migrations in multiple transactions."));
  EXPECT_TRUE(log.contains("applying migration: V1__first ..."));
  // The double space after the colon is part of the expected log text.
  EXPECT_TRUE(log.contains("applied migration:  V2__second writing state to db."));
}

TEST_F(RunnerTest, SecondRunAppliesNothing) {
  ASSERT_TRUE(Runner({kV1, kV2}).run(conn_));
  LogCapture log;
  auto report = Runner({kV1, kV2}).run(conn_);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->applied.empty());
  EXPECT_TRUE(log.contains("current version: 2"));
  EXPECT_TRUE(log.contains("no migrations to apply"));
  EXPECT_FALSE(log.mentions("applying migration"));
}

TEST_F(RunnerTest, RefusesChangedOrMissingAppliedScriptsBeforeRunningAnything) {
  ASSERT_TRUE(Runner({kV1}).run(conn_));
  const Script v3{"V3__third", "CREATE TABLE c (z INTEGER);"};
  struct Case {
    std::vector<Script> scripts;
    std::string error;
  };
  // These are three ways the scripts can disagree with history: the applied text changed by one
  // space, the same version under another name, and the applied version absent from the list. Each
  // must fail before V3 runs, so table c never appears and history keeps only version 1.
  const Case cases[] = {
      {{Script{"V1__first", kV1.sql + " "}, v3}, "applied migration V1__first is different than filesystem one V1__first"},
      {{Script{"V1__renamed", kV1.sql}, v3}, "applied migration V1__first is different than filesystem one V1__renamed"},
      {{v3}, "migration V1__first is missing from the filesystem"},
  };
  for (const auto& c : cases) {
    auto report = Runner(c.scripts).run(conn_);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
    EXPECT_FALSE(table_exists("c"));
  }
  EXPECT_EQ(history_versions(), (std::vector<std::int64_t>{1}));
}

TEST_F(RunnerTest, RefusesANewScriptBelowTheCurrentVersionAndRepeatedVersions) {
  ASSERT_TRUE(Runner({kV1, Script{"V3__third", "CREATE TABLE c (z INTEGER);"}}).run(conn_));
  // V2__late sits below the applied version 3 but has no history row. Runner refuses it with the
  // missing-from-the-filesystem message and does not run it.
  auto late = Runner({kV1, Script{"V2__late", "CREATE TABLE late (x);"}, Script{"V3__third", "CREATE TABLE c (z INTEGER);"}})
                  .run(conn_);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "migration V2__late is missing from the filesystem");
  EXPECT_FALSE(table_exists("late"));

  // Two scripts share version 4, and the error names the second of them.
  auto repeated = Runner({kV1, Script{"V3__third", "CREATE TABLE c (z INTEGER);"}, Script{"V4__x", "SELECT 1;"},
                          Script{"V4__y", "SELECT 2;"}})
                      .run(conn_);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "migration V4__y is repeated, migration versions must be unique");
}

TEST_F(RunnerTest, FailingScriptStopsAtTheLastCompleteVersionAndTheNextRunContinues) {
  // The second statement fails after the first has succeeded, so the checks show the whole script
  // is rolled back, not just the failing statement.
  const Script broken{"V2__second", "CREATE TABLE b (y TEXT);\nALTER TABLE missing ADD COLUMN z TEXT;\n"};
  const Script v3{"V3__third", "CREATE TABLE c (z INTEGER);"};
  LogCapture log;
  auto failed = Runner({kV1, broken, v3}).run(conn_);
  ASSERT_FALSE(failed);
  // The error joins a fixed prefix and SQLite's message, each in backticks.
  EXPECT_EQ(failed.error(), "`error applying update`, `no such table: missing`");
  EXPECT_EQ(history_versions(), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(table_exists("a"));
  EXPECT_FALSE(table_exists("b")) << "the failing script's own statements are rolled back";
  EXPECT_FALSE(table_exists("c"));

  // The next start, with the script mended, goes on from version 1.
  auto resumed = Runner({kV1, kV2, v3}).run(conn_);
  ASSERT_TRUE(resumed) << resumed.error();
  // Only versions after the last committed one run; V1 is not applied again.
  EXPECT_EQ(resumed->applied, (std::vector<std::string>{"V2__second", "V3__third"}));
  EXPECT_EQ(history_versions(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(RunnerTest, ScriptAndItsHistoryRowCommitTogether) {
  // A history row that cannot be written (its version is taken by a row this run does
  // not know about yet) must also undo the script.
  ASSERT_TRUE(conn_.execute_batch(
      "CREATE TABLE schema_history(version int4 PRIMARY KEY, name VARCHAR(255), applied_on VARCHAR(255), "
      "checksum VARCHAR(255));"
      "CREATE TRIGGER refuse_v2 BEFORE INSERT ON schema_history WHEN NEW.version = 2 "
      "BEGIN SELECT RAISE(ABORT, 'history write failed'); END;"));
  // Version 1's row gets past the trigger and commits. Table b being absent afterwards shows that
  // V2's own statements were undone along with its refused history row.
  auto failed = Runner({kV1, kV2}).run(conn_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "`error applying update`, `history write failed`");
  EXPECT_FALSE(table_exists("b"));
  EXPECT_EQ(history_versions(), (std::vector<std::int64_t>{1}));
}

// The embedded list itself: SchemaTest in schema_test.cpp.

}  // namespace
}  // namespace tavrin::storage::db::migrations
