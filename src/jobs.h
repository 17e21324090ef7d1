// The job registry: at most one long job (crawl, processing, analysis, sync) per site.
//
// `AppState` is the one application state handed to every command that needs stored
// data: the database handle and the map of running jobs by site id. Each running job is
// mirrored into the `jobs` table, so a job cut off by a crash or a quit is closed as
// "interrupted" at the next start. A job holds its site's slot through a `JobGuard`,
// which ends it "completed" or "failed", and "failed" by itself when abandoned.
// Thread-safe: the map is guarded by a reader-writer lock; lock order is always the
// registry lock, then the database mutex.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "apply_gate.h"
#include "error.h"
#include "json/json.h"
#include "storage/db/database.h"
#include "utils/keyed_mutex.h"

namespace tavrin {

enum class JobType { Crawling, Processing, Embedding, Analyzing, Syncing };

// "Crawling", ... (the JSON form in `ActiveJob`).
std::string_view job_type_name(JobType type);
// "crawling", ... (stored in the jobs table and used in messages).
std::string_view job_type_word(JobType type);

struct ActiveJob {
  std::string id;
  std::string site_id;
  JobType job_type;
  std::string started_at;
};

json::OrderedJson to_json(const ActiveJob& job);

class JobGuard;
class JobsHold;

class AppState {
 public:
  // Closes the jobs of the previous run (running -> interrupted, finished rows older than
  // 7 days deleted) and starts with an empty registry.
  explicit AppState(std::shared_ptr<storage::db::Database> db);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  storage::db::Database& db() const { return *db_; }
  const std::shared_ptr<storage::db::Database>& db_handle() const { return db_; }

  // Takes the site's slot: the check and the taking are one step under the write lock.
  // Errors: "A {} job is already running for this site", "... (from DB)",
  // "Failed to persist job: {}".
  Result<JobGuard> start_job(const std::string& site_id, JobType type);

  // Refuses with the texts of `start_job` while a job runs for the site. A failing
  // database check does not block the site.
  Result<void> require_no_active_job(const std::string& site_id) const;

  std::optional<ActiveJob> get_active_job(const std::string& site_id) const;
  std::vector<ActiveJob> get_all_active_jobs() const;

  // Keeps new jobs from starting while the returned hold lives (`start_job` refuses with
  // "Cannot start a job while an update is being installed"), or nullopt when a job runs
  // now. An update holds it from its last check until the program restarts, so no job is
  // cut off by the restart.
  std::optional<JobsHold> hold_new_jobs();

  // The gate that writes to WordPress pass and a restart closes (see apply_gate.h).
  ApplyGate& applies() { return applies_; }

  // One turn at a time per WordPress post: an apply holds the key "{site id}/{post id}"
  // from reading the post to marking the opportunity, so two applies to one post never
  // write over each other's link.
  utils::KeyedMutex& post_turns() { return post_turns_; }

 private:
  friend class JobGuard;
  friend class JobsHold;
  Result<void> check_free_locked(const std::string& site_id) const;
  // Ends the site's job; never fails its caller.
  void end_job(const std::string& site_id, std::string_view status, std::optional<std::string> error);

  std::shared_ptr<storage::db::Database> db_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, ActiveJob, std::less<>> active_jobs_;
  int new_jobs_held_ = 0;  // guarded by mutex_
  ApplyGate applies_;
  utils::KeyedMutex post_turns_;
};

// Keeps new jobs from starting until destroyed (see `AppState::hold_new_jobs`). Move-only.
class JobsHold {
 public:
  JobsHold(JobsHold&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  JobsHold& operator=(JobsHold&&) = delete;
  JobsHold(const JobsHold&) = delete;
  ~JobsHold();

 private:
  friend class AppState;
  explicit JobsHold(AppState* state) : state_(state) {}
  AppState* state_;
};

// Holds one site's job slot. Move-only; `complete` or `fail` end the job, and a guard
// destroyed without either ends it "failed" with "Job interrupted unexpectedly".
class JobGuard {
 public:
  JobGuard(JobGuard&& other) noexcept;
  JobGuard& operator=(JobGuard&&) = delete;
  JobGuard(const JobGuard&) = delete;
  ~JobGuard();

  void complete() &&;
  void fail(std::string message) &&;

  const std::string& site_id() const { return site_id_; }

 private:
  friend class AppState;
  JobGuard(AppState& state, std::string site_id) : state_(&state), site_id_(std::move(site_id)) {}

  AppState* state_;
  std::string site_id_;
  bool completed_ = false;
};

// Runs `body` (returning a Result) as the site's job of `type`. When the slot is taken,
// returns `start_job`'s refusal and `body` does not run; otherwise the job ends
// "completed" when `body` succeeds and "failed" with its error text when it fails.
template <class F>
auto run_as_job(AppState& state, const std::string& site_id, JobType type, F&& body) -> std::invoke_result_t<F&> {
  auto guard = state.start_job(site_id, type);
  if (!guard) return tl::unexpected(guard.error());
  auto result = body();
  if (result) {
    std::move(*guard).complete();
  } else {
    std::move(*guard).fail(result.error());
  }
  return result;
}

}  // namespace tavrin
