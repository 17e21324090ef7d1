// sync_and_analyze_site: brings a site fully up to date as one "syncing" job, in four
// steps strictly one after another, each the very code of its own command:
//
//   1. crawl (`crawl_site_internal`), 2. process and embed (`process_and_embed_internal`),
//   3. profile (`run_ai_site_profiling`), 4. analyse (`analyze_site_internal`).
//
// Every report of a step goes out as a "sync_progress" event under the step's name (the
// processing work's own phases "embedding" and "indexing" included; its closing
// "complete" is left out), then one "complete" report closes the sync. A failing step
// ends the sync with its text; what earlier steps wrote stays. Processing that ends with
// warnings stops the sync only when the site has no embedded chunk at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analyzer/ai_analyzer.h"
#include "app_handle.h"
#include "commands/analysis_job.h"
#include "commands/process_progress.h"
#include "commands/site_profiling.h"
#include "dispatch.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"
#include "wordpress/client.h"

namespace tavrin::commands {

inline constexpr std::uint32_t kSyncSteps = 4;

struct SyncResult {
  std::string site_id;
  std::int32_t posts_crawled = 0;  // posts and pages
  std::int32_t posts_processed = 0;
  std::int32_t chunks_embedded = 0;
  std::int64_t opportunities_found = 0;
  std::optional<SiteProfileInfo> site_profile;  // none when step 3 stored no profile

  bool operator==(const SyncResult&) const = default;
};
json::OrderedJson to_json(const SyncResult& result);

// What production leaves at the defaults and tests and benchmarks replace. The profiling
// step reaches the AI services through `analyze.endpoints`.
struct SyncOptions {
  wordpress::WpClientOptions crawl;
  ProcessOptions process;
  AnalyzeOptions analyze;
  analyzer::SiteAnalysisRetry site_analysis;
};

// The four steps for the site. Errors: "Database error: {}", "Site not found", the
// crawl's text, the processing work's errors, "Processing failed: {}" (warnings and no
// embedded chunk on the site), the analysis's text.
Result<SyncResult> sync_internal(AppState& state, AppHandle& app, const std::string& site_id,
                                 const SyncOptions& options = {});

// Takes the site's "syncing" slot (else fails with the registry's refusal), runs
// `sync_internal` and ends the job "completed", or "failed" with its error text.
Result<SyncResult> sync_and_analyze_site(AppState& state, AppHandle& app, const std::string& site_id,
                                         const SyncOptions& options = {});

void register_sync_commands(CommandRegistry& registry, SyncOptions options = {});

}  // namespace tavrin::commands
