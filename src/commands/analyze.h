// Analysis commands: analyze_site runs the analysis (analysis_job.h) as the site's
// "analyzing" job and reports it as "analyze_progress" events; the review commands
// (opportunities.h) page through, change and count the opportunities it stores.
// Handlers may run concurrently on any thread; the job registry keeps two jobs of one
// site apart.
#pragma once

#include <string>

#include "app_handle.h"
#include "commands/analysis_job.h"
#include "dispatch.h"
#include "error.h"
#include "jobs.h"

namespace tavrin::commands {

// Takes the site's "analyzing" slot (else fails with the registry's refusal), runs the
// analysis and ends the job "completed", or "failed" with the analysis's error text.
Result<AnalyzeResult> analyze_site(AppState& state, AppHandle& app, const std::string& site_id,
                                   const AnalyzeOptions& options = {});

// Registers analyze_site (run with `options`) and the review commands.
void register_analyze_commands(CommandRegistry& registry, AnalyzeOptions options = {});

}  // namespace tavrin::commands
