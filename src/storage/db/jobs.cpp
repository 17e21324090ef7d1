// Repository of table jobs.
#include <chrono>

#include "storage/db/repositories.h"
#include "time/rfc3339.h"

namespace tavrin::storage::db {
namespace {

// Aggregate initialisation, so the columns must stay in the order of models::Job's members.
// Columns 5 and 6 (completed_at, error) may be NULL, which is why they use `opt_text`.
models::Job row_to_job(RowReader& row) {
  return models::Job{row.text(0),     row.text(1),     row.text(2),    row.text(3),
                     row.text(4),     row.opt_text(5), row.opt_text(6)};
}

}  // namespace

DbResult<void> Repositories::create_job(const models::Job& job) const {
  return run([&](Connection& c) {
    // completed_at and error are not written here; `complete_job` sets them when the job ends.
    return c.execute("INSERT INTO jobs (id, site_id, job_type, status, started_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                     job.id, job.site_id, job.job_type, job.status, job.started_at);
  });
}

DbResult<void> Repositories::complete_job(std::string_view id, std::string_view status, std::string_view completed_at,
                                          const std::optional<std::string>& error) const {
  return run([&](Connection& c) {
    // An unknown id updates no row and still succeeds, because `execute` discards the change
    // count.
    return c.execute("UPDATE jobs SET status = ?1, completed_at = ?2, error = ?3 WHERE id = ?4", status,
                     completed_at, error, id);
  });
}

DbResult<std::optional<models::Job>> Repositories::get_active_job_for_site(std::string_view site_id) const {
  return run([&](Connection& c) {
    // `query_optional` reads only the first row. If a site has several running jobs, one of them
    // is returned and the others are ignored.
    return c.query_optional(
        "SELECT id, site_id, job_type, status, started_at, completed_at, error FROM jobs "
        "WHERE site_id = ?1 AND status = 'running'",
        row_to_job, site_id);
  });
}

DbResult<std::int32_t> Repositories::mark_stale_jobs_interrupted() const {
  // The time is read once before the lock is taken, so every job interrupted in this call gets the
  // same completed_at.
  auto now = time::now_rfc3339();
  return run([&](Connection& c) {
    return c.execute_changes("UPDATE jobs SET status = 'interrupted', completed_at = ?1 WHERE status = 'running'", now)
        .map([](std::int64_t changed) { return static_cast<std::int32_t>(changed); });
  });
}

DbResult<std::int32_t> Repositories::cleanup_old_jobs(std::int32_t days) const {
  // completed_at is always written in the one RFC 3339 form, so text order is time order.
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(time::Clock::now());
  // With days = 30, the cutoff is now minus 2,592,000 s. Rows with a NULL completed_at never
  // match, because `<` against NULL is not true.
  auto cutoff = time::format_rfc3339(now - std::chrono::seconds(std::int64_t(days) * 86400));
  return run([&](Connection& c) {
    // Running jobs are never deleted, however old they are.
    return c.execute_changes("DELETE FROM jobs WHERE status != 'running' AND completed_at < ?1", cutoff)
        .map([](std::int64_t deleted) { return static_cast<std::int32_t>(deleted); });
  });
}

}  // namespace tavrin::storage::db
