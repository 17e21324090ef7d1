/*
 * Covers the handle's opportunity and job queries, each test on a freshly migrated database.
 * OpportunitiesTest adds two sites and reads pages back as lists of ids. These show ordering by
 * score (highest first, ties by id, unscored last), the page and size defaults, and a status
 * filter that applies to counts as well. JobsTest follows a crawling job through its life: found
 * as active while running, ended by complete_job or by marking stale running jobs interrupted, and
 * removed by cleanup once it has been finished for longer than a cut-off in days.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>

#include "db_fixture.h"
#include "time/rfc3339.h"

namespace tavrin::storage::db::testing {
namespace {

class OpportunitiesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
    add_site("s2");
  }

  // Opportunities "o000".."o{n-1}" whose score rises with their number.
  void add_scored(int n, const std::string& status = "pending") {
    // Score i/1000 rises with i, and the zero-padded id sorts in the same order. For example, i 7
    // gives o007 with score 0.007.
    for (int i = 0; i < n; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "o%03d", i);
      ASSERT_TRUE(db_->create_opportunity(opportunity(id, "s1", i / 1000.0, status)));
    }
  }

  // A failed read records a test failure and returns an empty list, so callers only compare ids.
  std::vector<std::string> page(std::optional<std::uint32_t> page, std::optional<std::uint32_t> per_page,
                                const std::optional<std::string>& status = std::nullopt) {
    auto rows = db_->get_opportunities_for_site("s1", status, page, per_page);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> ids;
    for (const auto& o : rows.value_or(std::vector<models::Opportunity>{})) ids.push_back(o.id);
    return ids;
  }
};

TEST_F(OpportunitiesTest, PagesGoFromBestScoreDown) {
  add_scored(120);
  // With 120 rows and the highest score first, page 1 holds o119 to o070, page 2 holds o069 to
  // o020, and page 3 holds the 20 left, o019 to o000.
  auto third = page(3, 50);
  ASSERT_EQ(third.size(), 20u);
  EXPECT_EQ(third.front(), "o019");
  EXPECT_EQ(third.back(), "o000");
  // Page 0 is treated as page 1.
  EXPECT_EQ(page(0, 50), page(1, 50));
  // With no page or size given, the first 50 rows come back, so 50 is the default size.
  auto first = page(std::nullopt, std::nullopt);
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first.front(), "o119");
  EXPECT_EQ(first.back(), "o070");
  EXPECT_EQ(page(2, std::nullopt).front(), "o069");
}

TEST_F(OpportunitiesTest, PagingEdgesGiveEmptyPagesNotErrors) {
  add_scored(5);
  // A size of 0 gives an empty page rather than every row.
  EXPECT_TRUE(page(1, 0).empty()) << "a page size of 0";
  EXPECT_TRUE(page(3, 5).empty()) << "beyond the end";
  const auto max = std::numeric_limits<std::uint32_t>::max();
  // Here (page-1)*size is about 1.8e19, more than a signed 64-bit integer holds, yet the call
  // still returns an empty page.
  EXPECT_TRUE(page(max, max).empty()) << "an offset beyond the 64-bit range saturates";
  // Page 1 has offset 0, so a huge size simply returns all five rows.
  EXPECT_EQ(page(1, max).size(), 5u);
}

TEST_F(OpportunitiesTest, EqualScoresSplitIntoDisjointCompletePages) {
  // All 25 rows share one score. Ids t100 to t124 sort the same as text and as numbers, so
  // is_sorted can check the id tie-break.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(db_->create_opportunity(opportunity("t" + std::to_string(100 + i), "s1", 0.5)));
  std::vector<std::string> all;
  for (std::uint32_t p = 1; p <= 3; ++p) {
    auto ids = page(p, 10);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 25u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "ties are ordered by id";
}

TEST_F(OpportunitiesTest, UnscoredComeLast) {
  ASSERT_TRUE(db_->create_opportunity(opportunity("none", "s1", std::nullopt)));
  // A negative score still ranks above a missing one.
  ASSERT_TRUE(db_->create_opportunity(opportunity("low", "s1", -1.0)));
  ASSERT_TRUE(db_->create_opportunity(opportunity("high", "s1", 0.9)));
  EXPECT_EQ(page(std::nullopt, std::nullopt), (std::vector<std::string>{"high", "low", "none"}));
}

TEST_F(OpportunitiesTest, StatusFilterPagesAndCountsOnlyThatStatus) {
  add_scored(4, "pending");
  // d1 has the highest score but is deleted. "other" belongs to s2, so it counts only in the
  // totals across all sites.
  ASSERT_TRUE(db_->create_opportunity(opportunity("d1", "s1", 0.99, "deleted")));
  ASSERT_TRUE(db_->create_opportunity(opportunity("other", "s2", 0.5, "pending")));
  EXPECT_EQ(page(std::nullopt, std::nullopt, "pending"), (std::vector<std::string>{"o003", "o002", "o001", "o000"}));
  EXPECT_EQ(page(std::nullopt, std::nullopt, "deleted"), (std::vector<std::string>{"d1"}));
  EXPECT_EQ(page(std::nullopt, std::nullopt).front(), "d1") << "no filter includes deleted rows";
  EXPECT_EQ(db_->count_opportunities_for_site("s1", "pending").value(), 4);
  EXPECT_EQ(db_->count_opportunities_for_site("s1", std::nullopt).value(), 5);
  // The pending total spans both sites: four on s1 plus one on s2.
  EXPECT_EQ(db_->count_total_opportunities("pending").value(), 5);
  EXPECT_EQ(db_->count_total_opportunities(std::nullopt).value(), 6);
  EXPECT_EQ(db_->count_total_opportunities("applied").value(), 0);
}

TEST_F(OpportunitiesTest, StatusAndAppliedTimeChangeTogether) {
  auto o = opportunity("o1", "s1", 0.7);
  o.ai_reasoning = "fits";
  ASSERT_TRUE(db_->create_opportunity(o));
  // A created row reads back equal in every field, ai_reasoning included.
  EXPECT_EQ(db_->get_opportunity("o1").value(), o);

  ASSERT_TRUE(db_->update_opportunity_status("o1", "applied", "2026-07-07T00:00:00+00:00"));
  auto applied = db_->get_opportunity("o1").value();
  EXPECT_EQ(applied->status, "applied");
  EXPECT_EQ(applied->applied_at, "2026-07-07T00:00:00+00:00");

  // Passing nullopt clears applied_at when the status moves back to pending.
  ASSERT_TRUE(db_->update_opportunity_status("o1", "pending", std::nullopt));
  auto pending = db_->get_opportunity("o1").value();
  EXPECT_EQ(pending->status, "pending");
  EXPECT_EQ(pending->applied_at, std::nullopt);

  // Updating an unknown id succeeds and creates no row.
  EXPECT_TRUE(db_->update_opportunity_status("unknown", "approved", std::nullopt));
  EXPECT_EQ(db_->get_opportunity("unknown").value(), std::nullopt);
}

TEST_F(OpportunitiesTest, RetiringChangesOnlyARowStillPending) {
  ASSERT_TRUE(db_->create_opportunity(opportunity("p", "s1", 0.5, "pending")));
  ASSERT_TRUE(db_->create_opportunity(opportunity("a", "s1", 0.5, "pending")));
  ASSERT_TRUE(db_->create_opportunity(opportunity("r", "s1", 0.5, "rejected")));
  // Applied after the retiring run read it as pending.
  ASSERT_TRUE(db_->update_opportunity_status("a", "applied", "2026-07-07T00:00:00+00:00"));
  // Only p, which is still pending, becomes deleted. The calls for a, r and the unknown id succeed
  // and change nothing.
  for (const char* id : {"p", "a", "r", "unknown"}) ASSERT_TRUE(db_->retire_pending_opportunity(id)) << id;
  EXPECT_EQ(db_->get_opportunity("p").value()->status, "deleted");
  auto applied = db_->get_opportunity("a").value();
  EXPECT_EQ(applied->status, "applied");
  EXPECT_EQ(applied->applied_at, "2026-07-07T00:00:00+00:00");
  EXPECT_EQ(db_->get_opportunity("r").value()->status, "rejected");
}

TEST_F(OpportunitiesTest, SiteDeleteRemovesOnlyThatSite) {
  ASSERT_TRUE(db_->create_opportunity(opportunity("o1", "s1", 0.1)));
  ASSERT_TRUE(db_->create_opportunity(opportunity("o2", "s2", 0.1)));
  ASSERT_TRUE(db_->delete_opportunities_for_site("s1"));
  EXPECT_EQ(db_->count_total_opportunities(std::nullopt).value(), 1);
}

class JobsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
  }

  static std::string days_ago(int days) {
    // Gives an RFC 3339 time 24*days hours before now, so days_ago(8) is 192 hours back.
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(time::Clock::now());
    return time::format_rfc3339(now - std::chrono::hours(24 * days));
  }

  // Every job built here is a crawling job on s1 with no completion time or error.
  models::Job job(const std::string& id, const std::string& status = "running") {
    return {id, "s1", "crawling", status, "2026-01-01T00:00:00+00:00", std::nullopt, std::nullopt};
  }
};

TEST_F(JobsTest, RunningJobIsFoundUntilCompleted) {
  ASSERT_TRUE(db_->create_job(job("j1")));
  auto active = db_->get_active_job_for_site("s1").value();
  ASSERT_TRUE(active);
  EXPECT_EQ(*active, job("j1"));

  ASSERT_TRUE(db_->complete_job("j1", "failed", "2026-01-01T00:05:00+00:00", "Crawl failed: timeout"));
  EXPECT_EQ(db_->get_active_job_for_site("s1").value(), std::nullopt);
  // Reads status, completed_at and error straight from the table, joined with |, to check that
  // complete_job wrote all three.
  auto row = (*db_->conn())
                 ->query_optional("SELECT status, completed_at, error FROM jobs WHERE id = 'j1'",
                                  [](RowReader& r) { return r.text(0) + "|" + r.text(1) + "|" + r.text(2); })
                 .value();
  EXPECT_EQ(row, "failed|2026-01-01T00:05:00+00:00|Crawl failed: timeout");
}

TEST_F(JobsTest, StaleRunningJobsBecomeInterrupted) {
  ASSERT_TRUE(db_->create_job(job("a")));
  ASSERT_TRUE(db_->create_job(job("b")));
  ASSERT_TRUE(db_->create_job(job("done")));
  ASSERT_TRUE(db_->complete_job("done", "completed", "2026-01-01T00:01:00+00:00", std::nullopt));
  // Captured before the marking call, so each completed_at that the call writes must compare, as
  // text, at or after it.
  auto before = time::now_rfc3339();

  // Only the two running jobs change, since done is already finished. A second call finds nothing
  // to mark.
  EXPECT_EQ(db_->mark_stale_jobs_interrupted().value(), 2);
  EXPECT_EQ(db_->get_active_job_for_site("s1").value(), std::nullopt);
  auto rows = (*db_->conn())
                  ->query_all("SELECT status, completed_at, error FROM jobs WHERE id IN ('a', 'b')",
                              [](RowReader& r) {
                                return std::tuple{r.text(0), r.text(1), r.opt_text(2)};
                              })
                  .value();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& [status, completed_at, error] : rows) {
    EXPECT_EQ(status, "interrupted");
    EXPECT_GE(completed_at, before);
    EXPECT_EQ(error, std::nullopt);
  }
  EXPECT_EQ(db_->mark_stale_jobs_interrupted().value(), 0);
}

TEST_F(JobsTest, CleanupDeletesOnlyFinishedJobsOlderThanTheCutOff) {
  struct Row {
    std::string id, status;
    std::optional<std::string> completed_at;
    bool kept;
  };
  // The cut-off is 7 days. The job failed 8 days ago and the one interrupted 30 days ago go. The
  // job completed 6 days ago is too recent, a running job stays however old it is, and a finished
  // job with no completed_at is never old enough.
  const Row rows[] = {
      {"failed-8d", "failed", days_ago(8), false},
      {"interrupted-30d", "interrupted", days_ago(30), false},
      {"completed-6d", "completed", days_ago(6), true},
      {"running-old", "running", days_ago(100), true},
      {"never-completed", "failed", std::nullopt, true},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(db_->create_job(job(r.id)));
    // Status and completion time are set directly so that each row's age is relative to now, which
    // complete_job with a fixed timestamp cannot give.
    exec("UPDATE jobs SET status = ?1, completed_at = ?2 WHERE id = ?3", r.status, r.completed_at, r.id);
  }
  EXPECT_EQ(db_->cleanup_old_jobs(7).value(), 2);
  for (const auto& r : rows) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE id = ?1", r.id), r.kept ? 1 : 0) << r.id;
  }
  // Nothing left qualifies, so a repeat call deletes zero rows.
  EXPECT_EQ(db_->cleanup_old_jobs(7).value(), 0);
}

}  // namespace
}  // namespace tavrin::storage::db::testing
