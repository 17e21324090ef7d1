/*
 * Runs a site's full sync as four steps in a fixed order: crawl, process and embed, profile, then
 * analyse. Every step reports through one SyncReporter, which stamps each report with its step
 * number out of kSyncSteps. Each step helper calls its command's internal work with a sink built
 * by SyncReporter::forward, logs the totals and returns the step's result. sync_internal stops at
 * the first failing crawl, processing or analysis step and carries that error text into its own
 * result type. The final result gathers the step counts and the profile, and sync_and_analyze_site
 * runs all of it as a "syncing" job.
 */
#include "commands/sync.h"

#include <fmt/format.h>

#include "commands/crawler.h"
#include "commands/process_job.h"
#include "events.h"
#include "logging.h"
#include "utils/saturate.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::sync";

// Sends the sync's reports for one site.
class SyncReporter {
 public:
  // Keeps references to app and site_id, so a reporter must not outlive either; sync_internal
  // builds it from its own parameters and drops it when it returns.
  SyncReporter(AppHandle& app, const std::string& site_id) : app_(app), site_id_(site_id) {}

  void step(std::string_view name, std::uint32_t number, std::uint32_t current, std::uint32_t total,
            std::string_view message) const {
    events::SyncProgress::emit_step(app_, site_id_, name, number, kSyncSteps, current, total, message);
  }

  // A progress sink of a step that forwards each report under its phase as step `number`.
  auto forward(std::uint32_t number) const {
    // The lambda captures this, so a sink is valid only while its reporter lives; each step helper
    // uses its sink only within its own call.
    return [this, number](std::string_view phase, std::uint32_t current, std::uint32_t total,
                          std::string_view message) { step(phase, number, current, total, message); };
  }

 private:
  AppHandle& app_;
  const std::string& site_id_;
};

Result<CrawlResult> crawl_step(AppState& state, const std::string& site_id, const SyncReporter& report,
                               const SyncOptions& options) {
  // The opening report has current and total both 0, which marks the step's start before any
  // counted work.
  report.step(kCrawlPhase, 1, 0, 0, "Fetching content from WordPress...");
  auto crawled = crawl_site_internal(state, site_id, report.forward(1), options.crawl);
  if (!crawled) return crawled;
  logging::info(kTarget, "Crawl complete: {} posts, {} pages", crawled->posts_crawled, crawled->pages_crawled);
  return crawled;
}

Result<ProcessAndEmbedResult> process_step(AppState& state, AppHandle& app, const std::string& site_id,
                                           const SyncReporter& report, const SyncOptions& options) {
  report.step("processing", 2, 0, 0, "Processing and embedding content...");
  auto forward = report.forward(2);
  // Processing reports keep their own phase names but all go out as step 2; for example, an
  // "embedding" report of 30 of 120 becomes step 2 "embedding" 30/120.
  auto processed = process_and_embed_internal(
      state, app, site_id,
      [&](std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message) {
        // The sync closes with its own report.
        if (phase != "complete") forward(phase, current, total, message);
      },
      options.process);
  if (!processed) return processed;
  // A processing result can succeed and still carry an error text. The stored embedded-chunk count
  // for the whole site, not this run's count, decides whether that text is fatal: with 0 chunks
  // the sync fails, and with, say, 40 it logs a warning and goes on.
  if (processed->error) {
    // Warnings stop the sync only when nothing at all can be searched; a site with some
    // embedded chunks goes on to be analysed with them.
    auto status = db_err(state.db().get_processing_status(site_id));
    if (!status) return tl::unexpected(status.error());
    if (status->embedded_chunks == 0) return tl::unexpected(fmt::format("Processing failed: {}", *processed->error));
    logging::warn(kTarget, "Processing completed with warnings: {}", *processed->error);
  }
  logging::info(kTarget, "Processing complete: {} posts, {} chunks", processed->posts_processed,
                processed->chunks_embedded);
  return processed;
}

Result<AnalyzeResult> analyze_step(AppState& state, AppHandle& app, const std::string& site_id,
                                   const SyncReporter& report, const SyncOptions& options) {
  // Analysis is step 4 of 4, and the sync's closing "complete" report reuses the number 4.
  report.step(kAnalyzePhase, 4, 0, 0, "Finding link opportunities...");
  auto forward = report.forward(4);
  auto analyzed = analyze_site_internal(
      state, app, site_id,
      [&](std::string_view, std::uint32_t current, std::uint32_t total, std::string_view message) {
        // Whatever phase the analysis reports, it is renamed to kAnalyzePhase, so the interface
        // sees one phase name for the whole step.
        forward(kAnalyzePhase, current, total, message);
      },
      options.analyze);
  if (!analyzed) return analyzed;
  logging::info(kTarget, "Analysis complete: {} opportunities found", analyzed->opportunities_found);
  return analyzed;
}

}  // namespace

// site_profile becomes JSON null when the profiling step left no profile.
json::OrderedJson to_json(const SyncResult& result) {
  return {{"site_id", result.site_id},
          {"posts_crawled", result.posts_crawled},
          {"posts_processed", result.posts_processed},
          {"chunks_embedded", result.chunks_embedded},
          {"opportunities_found", result.opportunities_found},
          {"site_profile", result.site_profile ? to_json(*result.site_profile) : json::OrderedJson()}};
}

Result<SyncResult> sync_internal(AppState& state, AppHandle& app, const std::string& site_id,
                                 const SyncOptions& options) {
  logging::info(kTarget, "Starting unified sync for site: {}", site_id);
  // The site is looked up first, so an unknown id fails with "Site not found" before any step
  // reports progress; a database failure here gives "Database error: ...".
  auto site = db_err(state.db().get_site(site_id));
  if (!site) return tl::unexpected(site.error());
  if (!*site) return tl::unexpected(std::string("Site not found"));
  const SyncReporter report(app, site_id);

  auto crawled = crawl_step(state, site_id, report, options);
  // Errors are rewrapped because each step's result type differs from SyncResult.
  if (!crawled) return tl::unexpected(crawled.error());
  auto processed = process_step(state, app, site_id, report, options);
  if (!processed) return tl::unexpected(processed.error());

  // Profiling is reported as step 3, between processing and analysis. Its outcome is not checked
  // here: whatever it returns goes into the result's site_profile, and the sync continues.
  report.step("profiling", 3, 0, 0, "Analyzing site characteristics...");
  auto profile = run_ai_site_profiling(state, site_id, options.analyze.endpoints, options.site_analysis);

  auto analyzed = analyze_step(state, app, site_id, report, options);
  if (!analyzed) return tl::unexpected(analyzed.error());

  // The 64-bit count is narrowed with saturate_cast for the event's 32-bit current and total
  // fields; the final report shows it as both, so 12 found gives 12/12.
  const auto found = utils::saturate_cast<std::uint32_t>(analyzed->opportunities_found);
  report.step("complete", 4, found, found,
              fmt::format("Found {} link opportunities!", analyzed->opportunities_found));
  // posts_crawled sums posts and pages, so 30 posts and 8 pages give 38.
  return SyncResult{site_id,
                    crawled->posts_crawled + crawled->pages_crawled,
                    processed->posts_processed,
                    processed->chunks_embedded,
                    analyzed->opportunities_found,
                    std::move(profile)};
}

Result<SyncResult> sync_and_analyze_site(AppState& state, AppHandle& app, const std::string& site_id,
                                         const SyncOptions& options) {
  // The job runs under JobType::Syncing for this site, and the lambda captures the arguments by
  // reference.
  return run_as_job(state, site_id, JobType::Syncing, [&] { return sync_internal(state, app, site_id, options); });
}

void register_sync_commands(CommandRegistry& registry, SyncOptions options) {
  registry.add({"sync_and_analyze_site",
                {ParamSpec::string("siteId")},
                [options](const CommandContext& context, const Args& args) -> CommandResult {
                  // siteId is declared required, so read_args has already refused any call without
                  // a string value for it before this line reads it.
                  auto result = sync_and_analyze_site(*context.state, *context.app, args.string("siteId"), options);
                  if (!result) return tl::unexpected(result.error());
                  return to_json(*result);
                }});
}

}  // namespace tavrin::commands
