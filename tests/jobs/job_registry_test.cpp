/*
 * Tests AppState's job registry against a fresh SQLite-backed Database in a temp directory that
 * holds two sites. start_job writes a "running" row and hands out a JobGuard, and it refuses a
 * second job for the same site, whether that job is held in memory or only in the database. A
 * guard ends with complete(), with fail(), or by being destroyed, which marks the job failed.
 * Constructing AppState marks leftover running rows as interrupted and deletes old finished rows.
 * hold_new_jobs() refuses new starts until the hold is released. The registry's commands report
 * the same jobs as JSON.
 */
#include "jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/registry.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "time/rfc3339.h"

namespace tavrin {
namespace {

using storage::db::Database;

// Each test gets its own database file, and SetUp creates site-a and site-b, because a job row
// must reference an existing site (see UnpersistableJobTakesNoSlot).
class JobRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir_ / "tavrin.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    db_ = std::shared_ptr<Database>(std::move(*opened));
    add_site("site-a");
    add_site("site-b");
  }

  void add_site(const std::string& id) {
    storage::models::Site site;
    site.id = id;
    site.name = id;
    site.base_url = "https://" + id + ".example";
    site.username = "admin";
    site.app_password_encrypted = std::string(storage::models::kStoredPasswordMarker);
    site.created_at = time::now_rfc3339();
    ASSERT_TRUE(db_->create_site(site).has_value());
  }

  // Reads only status, completed_at, error and job_type, in Job's field order (id, site, job_type,
  // status, started_at, completed_at, error), so site and started_at stay empty. A missing row
  // records a failure and returns a default Job.
  storage::models::Job job_row(const std::string& id) {
    auto conn = db_->conn();
    EXPECT_TRUE(conn.has_value());
    auto row = (*conn)->query_optional(
        "SELECT status, completed_at, error, job_type FROM jobs WHERE id = ?1",
        [&](storage::db::RowReader& r) {
          return storage::models::Job{id, "", r.text(3), r.text(0), "", r.opt_text(1), r.opt_text(2)};
        },
        id);
    EXPECT_TRUE(row.has_value() && row->has_value()) << "no job row " << id;
    return row && *row ? **row : storage::models::Job{};
  }

  // The condition is spliced into the SQL as text. A failed query yields -1, so it can never equal
  // an expected count.
  int count_rows(const std::string& where) {
    auto conn = db_->conn();
    auto count = (*conn)->query_i64("SELECT COUNT(*) FROM jobs WHERE " + where);
    EXPECT_TRUE(count.has_value());
    return int(count.value_or(-1));
  }

  // Every row starts as a "running" crawling job. Any other status is then written by
  // complete_job, which dereferences completed_at, so a non-running status needs a timestamp.
  void insert_job(const std::string& id, const std::string& site, const std::string& status,
                  std::optional<std::string> completed_at) {
    storage::models::Job job{id, site, "crawling", "running", time::now_rfc3339(), std::nullopt, std::nullopt};
    ASSERT_TRUE(db_->create_job(job).has_value());
    if (status != "running") {
      ASSERT_TRUE(db_->complete_job(id, status, *completed_at, std::nullopt).has_value());
    }
  }

  // Goes back 24 * days hours from now, so days_ago(8) gives 192 hours back, and formats it as RFC
  // 3339 at nanosecond precision.
  static std::string days_ago(int days) {
    return time::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
        time::Clock::now() - std::chrono::hours(24 * days)));
  }

  testing::TempDir dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(JobRegistryTest, StartWritesARunningRowAndListsTheJob) {
  AppState state(db_);
  auto guard = state.start_job("site-a", JobType::Syncing);
  ASSERT_TRUE(guard.has_value()) << guard.error();
  auto active = state.get_active_job("site-a");
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->job_type, JobType::Syncing);
  auto row = job_row(active->id);
  EXPECT_EQ(row.status, "running");
  // The database stores the job type in lower case, while the JSON below spells it "Syncing".
  EXPECT_EQ(row.job_type, "syncing");
  EXPECT_FALSE(state.get_active_job("site-b").has_value());

  auto json = to_json(*active);
  EXPECT_EQ(json::dump(json), json::dump(json::OrderedJson{{"id", active->id},
                                                           {"site_id", "site-a"},
                                                           {"job_type", "Syncing"},
                                                           {"started_at", active->started_at}}));
  // complete() is called on an rvalue, so the guard is consumed by ending the job.
  std::move(*guard).complete();
}

TEST_F(JobRegistryTest, SecondJobIsRefusedWithTheRunningKind) {
  AppState state(db_);
  auto crawl = state.start_job("site-a", JobType::Crawling);
  ASSERT_TRUE(crawl.has_value());
  auto sync = state.start_job("site-a", JobType::Syncing);
  ASSERT_FALSE(sync.has_value());
  // The refusal names the kind of the job already running (crawling), not the kind that was asked
  // for.
  EXPECT_EQ(sync.error(), "A crawling job is already running for this site");
  EXPECT_EQ(state.require_no_active_job("site-a").error(), "A crawling job is already running for this site");
  // Another site runs side by side.
  auto other = state.start_job("site-b", JobType::Processing);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(state.get_all_active_jobs().size(), 2u);
  EXPECT_EQ(count_rows("status = 'running'"), 2);
}

// Sixteen threads spin on `go` so that their start_job calls overlap as much as possible. Exactly
// one may win, and only one running row may be written.
TEST_F(JobRegistryTest, ConcurrentStartsHandOutExactlyOneGuard) {
  AppState state(db_);
  constexpr int kThreads = 16;
  std::atomic<int> won{0};
  // Each thread writes only its own slot, so the vector needs no lock. Every losing thread must
  // get the same refusal.
  std::vector<std::optional<Result<JobGuard>>> results(kThreads);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      results[i].emplace(state.start_job("site-a", JobType::Crawling));
      if (results[i]->has_value()) ++won;
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(count_rows("status = 'running'"), 1);
  for (auto& result : results) {
    if (!result->has_value()) {
      EXPECT_EQ(result->error(), "A crawling job is already running for this site");
    }
  }
}

// The first row is marked interrupted when AppState is built, so only the row inserted afterwards
// is still running. The refusal says "crawling" even though Analyzing was asked for, because
// insert_job always writes crawling rows, and "(from DB)" marks a job known only from the
// database.
TEST_F(JobRegistryTest, RunningRowOnlyInTheDatabaseRefusesFromDb) {
  insert_job("left-over", "site-a", "running", std::nullopt);
  AppState state(db_);  // marks it interrupted
  insert_job("another-process", "site-a", "running", std::nullopt);
  auto start = state.start_job("site-a", JobType::Analyzing);
  ASSERT_FALSE(start.has_value());
  EXPECT_EQ(start.error(), "A crawling job is already running for this site (from DB)");
  EXPECT_EQ(state.require_no_active_job("site-a").error(), "A crawling job is already running for this site (from DB)");
}

// The foreign key on the site rejects the row, and the failed start must not leave the site marked
// as busy.
TEST_F(JobRegistryTest, UnpersistableJobTakesNoSlot) {
  AppState state(db_);
  auto start = state.start_job("no-such-site", JobType::Crawling);
  ASSERT_FALSE(start.has_value());
  EXPECT_EQ(start.error(), "Failed to persist job: FOREIGN KEY constraint failed");
  EXPECT_FALSE(state.get_active_job("no-such-site").has_value());
}

// Covers all three endings of a guard: completed, failed with its message, and dropped, each
// freeing the slot and writing its own status.
TEST_F(JobRegistryTest, GuardEndings) {
  AppState state(db_);
  testing::LogCapture capture;

  auto completed = state.start_job("site-a", JobType::Crawling);
  auto completed_id = state.get_active_job("site-a")->id;
  std::move(*completed).complete();
  EXPECT_FALSE(state.get_active_job("site-a").has_value());
  auto row = job_row(completed_id);
  EXPECT_EQ(row.status, "completed");
  EXPECT_TRUE(row.completed_at.has_value());
  EXPECT_FALSE(row.error.has_value());

  auto failed = state.start_job("site-a", JobType::Processing);
  ASSERT_TRUE(failed.has_value()) << "the slot is free at once after completion";
  auto failed_id = state.get_active_job("site-a")->id;
  std::move(*failed).fail("Failed to fetch posts: boom");
  row = job_row(failed_id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.error, "Failed to fetch posts: boom");

  // The guard below goes out of scope without complete() or fail(). The row then becomes failed
  // with "Job interrupted unexpectedly", and a warning is logged.
  std::string dropped_id;
  {
    auto dropped = state.start_job("site-a", JobType::Analyzing);
    ASSERT_TRUE(dropped.has_value());
    dropped_id = state.get_active_job("site-a")->id;
  }
  row = job_row(dropped_id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.error, "Job interrupted unexpectedly");
  EXPECT_FALSE(state.get_active_job("site-a").has_value());
  EXPECT_TRUE(capture.contains("JobGuard dropped without completion for site site-a"));
  EXPECT_TRUE(capture.contains("Job " + completed_id + " completed with status: completed"));
  EXPECT_TRUE(capture.contains("Job " + failed_id + " completed with status: failed"));
}

// Unwinding from the exception destroys the guard, so the site must be free again afterwards.
TEST_F(JobRegistryTest, GuardDroppedByAnExceptionStillFreesTheSlot) {
  AppState state(db_);
  try {
    auto guard = state.start_job("site-a", JobType::Crawling);
    throw std::runtime_error("job body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state.start_job("site-a", JobType::Crawling).has_value());
}

// A finished row 8 days old is deleted while one 6 days old is kept, so the retention cutoff lies
// between the two. Exactly one row is cleaned up.
TEST_F(JobRegistryTest, StartupClosesStaleJobsAndDeletesOldOnes) {
  insert_job("stale", "site-a", "running", std::nullopt);
  insert_job("old-failed", "site-a", "failed", days_ago(8));
  insert_job("recent-done", "site-b", "completed", days_ago(6));
  testing::LogCapture capture;
  AppState state(db_);

  auto stale = job_row("stale");
  EXPECT_EQ(stale.status, "interrupted");
  EXPECT_TRUE(stale.completed_at.has_value());
  EXPECT_EQ(count_rows("id = 'old-failed'"), 0);
  EXPECT_EQ(count_rows("id = 'recent-done'"), 1);
  EXPECT_TRUE(capture.contains("Marked stale jobs as interrupted on startup"));
  EXPECT_TRUE(capture.contains("Cleaned up 1 old job records"));
  // The site is free at once.
  EXPECT_TRUE(state.start_job("site-a", JobType::Crawling).has_value());
}

// When nothing is old enough to delete, the count message is left out, but the startup message is
// still logged.
TEST_F(JobRegistryTest, NothingToCleanLogsNoCount) {
  testing::LogCapture capture;
  AppState state(db_);
  EXPECT_TRUE(capture.contains("Marked stale jobs as interrupted on startup"));
  EXPECT_FALSE(capture.mentions("old job records"));
}

// The registry is called with a camel-case "siteId". With no job it answers JSON null and an empty
// array, and with a job it answers the same shape as to_json.
TEST_F(JobRegistryTest, JobCommands) {
  AppState state(db_);
  auto registry = commands::build_command_registry();
  CommandContext context{&state, nullptr};
  auto none = registry.invoke("get_active_job", {{"siteId", "site-a"}}, context);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->is_null());
  auto empty = registry.invoke("get_all_active_jobs", json::Json::object(), context);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, json::OrderedJson::array());

  auto guard = state.start_job("site-b", JobType::Crawling);
  auto one = registry.invoke("get_active_job", {{"siteId", "site-b"}}, context);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ((*one)["job_type"], "Crawling");
  auto all = registry.invoke("get_all_active_jobs", json::Json::object(), context);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0]["site_id"], "site-b");
}

// A hold is refused while any job runs. Once granted, it refuses starts before any row is written,
// and it stays in force after being moved until the moved-to object is destroyed at the end of the
// block.
TEST_F(JobRegistryTest, AHoldForAnUpdateIsRefusedWhileAJobRunsAndKeepsNewJobsOut) {
  AppState state(db_);
  {
    auto crawl = state.start_job("site-a", JobType::Crawling);
    ASSERT_TRUE(crawl.has_value());
    EXPECT_FALSE(state.hold_new_jobs().has_value());
    std::move(*crawl).complete();
  }
  {
    auto held = state.hold_new_jobs();
    ASSERT_TRUE(held.has_value());
    auto refused = state.start_job("site-b", JobType::Syncing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Cannot start a job while an update is being installed");
    EXPECT_EQ(count_rows("status = 'running'"), 0);
    auto moved = std::move(*held);  // a moved hold still holds
    EXPECT_FALSE(state.start_job("site-b", JobType::Syncing).has_value());
  }
  // Released with the hold.
  auto sync = state.start_job("site-b", JobType::Syncing);
  EXPECT_TRUE(sync.has_value());
}

}  // namespace
}  // namespace tavrin
