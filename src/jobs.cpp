/*
 * Keeps the per-site job registry. start_job checks that a site is free in memory and in the
 * database, records the job in both and returns a JobGuard, whose complete, fail or destructor
 * calls end_job to write the outcome and free the slot. The map and the new-job hold counter share
 * one reader-writer lock. end_job makes its database call while holding no registry lock. A live
 * JobsHold makes start_job refuse.
 */
#include "jobs.h"

#include "logging.h"
#include "time/rfc3339.h"
#include "utils/uuid.h"

namespace tavrin {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::sites";
constexpr int kJobRetentionDays = 7;

}  // namespace

std::string_view job_type_name(JobType type) {
  switch (type) {
    case JobType::Crawling:
      return "Crawling";
    case JobType::Processing:
      return "Processing";
    case JobType::Embedding:
      return "Embedding";
    case JobType::Analyzing:
      return "Analyzing";
    case JobType::Syncing:
      return "Syncing";
  }
  return "Crawling";
}

std::string_view job_type_word(JobType type) {
  switch (type) {
    case JobType::Crawling:
      return "crawling";
    case JobType::Processing:
      return "processing";
    case JobType::Embedding:
      return "embedding";
    case JobType::Analyzing:
      return "analyzing";
    case JobType::Syncing:
      return "syncing";
  }
  return "crawling";
}

json::OrderedJson to_json(const ActiveJob& job) {
  return {{"id", job.id},
          {"site_id", job.site_id},
          {"job_type", job_type_name(job.job_type)},
          {"started_at", job.started_at}};
}

AppState::AppState(std::shared_ptr<storage::db::Database> db) : db_(std::move(db)) {
  // Runs before any job can start, so rows left running by a previous process are closed first; a
  // failure is only logged and construction goes on.
  if (auto marked = db_->mark_stale_jobs_interrupted(); !marked) {
    logging::warn(kTarget, "Failed to mark stale jobs: {}", marked.error().message);
  } else {
    logging::info(kTarget, "Marked stale jobs as interrupted on startup");
  }
  // An error from the cleanup is ignored, and nothing is logged when no row was removed.
  if (auto cleaned = db_->cleanup_old_jobs(kJobRetentionDays); cleaned && *cleaned > 0) {
    logging::info(kTarget, "Cleaned up {} old job records", *cleaned);
  }
}

Result<void> AppState::check_free_locked(const std::string& site_id) const {
  if (auto it = active_jobs_.find(site_id); it != active_jobs_.end()) {
    return tl::unexpected(fmt::format("A {} job is already running for this site", job_type_word(it->second.job_type)));
  }
  // A failed database query leaves row empty and counts as free, so only a row that is found
  // blocks the site.
  if (auto row = db_->get_active_job_for_site(site_id); row && row->has_value()) {
    return tl::unexpected(fmt::format("A {} job is already running for this site (from DB)", (*row)->job_type));
  }
  return {};
}

Result<void> AppState::require_no_active_job(const std::string& site_id) const {
  std::shared_lock lock(mutex_);
  return check_free_locked(site_id);
}

Result<JobGuard> AppState::start_job(const std::string& site_id, JobType type) {
  // The exclusive lock spans the hold check, the free check, the insert and the map entry, so two
  // callers for one site cannot both pass the check.
  std::unique_lock lock(mutex_);
  if (new_jobs_held_ > 0) return tl::unexpected(std::string("Cannot start a job while an update is being installed"));
  if (auto free = check_free_locked(site_id); !free) return tl::unexpected(free.error());

  ActiveJob job{utils::new_uuid_v4(), site_id, type, time::now_rfc3339()};
  storage::models::Job row;
  row.id = job.id;
  row.site_id = site_id;
  row.job_type = std::string(job_type_word(type));
  row.status = "running";
  row.started_at = job.started_at;
  // The row is written before the map entry, so a failed write leaves the site free and returns no
  // guard.
  if (auto created = db_->create_job(row); !created) {
    return tl::unexpected("Failed to persist job: " + created.error().message);
  }
  logging::info(kTarget, "Started job {} ({}) for site {}", job.id, job_type_word(type), site_id);
  active_jobs_.emplace(site_id, std::move(job));
  return JobGuard(*this, site_id);
}

std::optional<ActiveJob> AppState::get_active_job(const std::string& site_id) const {
  std::shared_lock lock(mutex_);
  auto it = active_jobs_.find(site_id);
  if (it == active_jobs_.end()) return std::nullopt;
  return it->second;
}

std::vector<ActiveJob> AppState::get_all_active_jobs() const {
  std::shared_lock lock(mutex_);
  std::vector<ActiveJob> jobs;
  for (const auto& [_, job] : active_jobs_) jobs.push_back(job);
  return jobs;
}

std::optional<JobsHold> AppState::hold_new_jobs() {
  std::unique_lock lock(mutex_);
  // Refuses while any site has a running job; the counter lets several holds coexist, and
  // start_job refuses until every one is gone.
  if (!active_jobs_.empty()) return std::nullopt;
  ++new_jobs_held_;
  return JobsHold(this);
}

JobsHold::~JobsHold() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex_);
  --state_->new_jobs_held_;
}

void AppState::end_job(const std::string& site_id, std::string_view status, std::optional<std::string> error) {
  auto now = time::now_rfc3339();
  std::optional<std::string> job_id;
  {
    std::shared_lock lock(mutex_);
    if (auto it = active_jobs_.find(site_id); it != active_jobs_.end()) job_id = it->second.id;
  }
  if (job_id) {
    if (auto done = db_->complete_job(*job_id, status, now, error); !done) {
      logging::error(kTarget, "Failed to update job {} in DB: {}", *job_id, done.error().message);
    } else {
      logging::info(kTarget, "Job {} completed with status: {}", *job_id, status);
    }
  }
  // Erasing a site that has no entry does nothing, so ending one site twice is harmless.
  std::unique_lock lock(mutex_);
  active_jobs_.erase(site_id);
}

JobGuard::JobGuard(JobGuard&& other) noexcept
    : state_(other.state_), site_id_(std::move(other.site_id_)), completed_(other.completed_) {
  other.completed_ = true;  // the moved-from guard no longer owns the slot
}

JobGuard::~JobGuard() {
  // A moved-from, completed or failed guard does nothing here.
  if (completed_) return;
  try {
    logging::warn(kTarget, "JobGuard dropped without completion for site {}", site_id_);
    state_->end_job(site_id_, "failed", std::string("Job interrupted unexpectedly"));
  } catch (...) {
    // A destructor never throws; the slot is freed on the next start at worst.
  }
}

// Rvalue-qualified, so callers write std::move(guard).complete(), which marks the guard as used
// up; completed_ is set after end_job so the destructor does not end the job again.
void JobGuard::complete() && {
  state_->end_job(site_id_, "completed", std::nullopt);
  completed_ = true;
}

void JobGuard::fail(std::string message) && {
  state_->end_job(site_id_, "failed", std::move(message));
  completed_ = true;
}

}  // namespace tavrin
