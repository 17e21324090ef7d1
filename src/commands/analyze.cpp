/*
 * Registers the analysis and review commands. analyze_site wraps analyze_site_internal in
 * run_as_job, so the site's analyzing slot is held for the whole run, and turns each progress
 * report into an event through an analysis ProgressEmitter. The review handlers only pass
 * arguments to the functions of opportunities.h and turn their results or error text into command
 * results.
 */
#include "commands/analyze.h"

#include "commands/opportunities.h"
#include "events.h"

namespace tavrin::commands {

Result<AnalyzeResult> analyze_site(AppState& state, AppHandle& app, const std::string& site_id,
                                   const AnalyzeOptions& options) {
  // The emitter is made inside the job body, so no event is sent when run_as_job refuses the slot.
  return run_as_job(state, site_id, JobType::Analyzing, [&] {
    auto emitter = events::ProgressEmitter::analysis();
    return analyze_site_internal(
        state, app, site_id,
        [&](std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message) {
          emitter.emit(app, site_id, phase, current, total, message);
        },
        options);
  });
}

void register_analyze_commands(CommandRegistry& registry, AnalyzeOptions options) {
  registry.add({"analyze_site",
                {ParamSpec::string("siteId")},
                [options](const CommandContext& context, const Args& args) -> CommandResult {
                  auto result = analyze_site(*context.state, *context.app, args.string("siteId"), options);
                  if (!result) return tl::unexpected(result.error());
                  return to_json(*result);
                }});
  registry.add({"get_opportunities",
                {ParamSpec::string("siteId"), ParamSpec::opt_string("status"), ParamSpec::opt_u32("page"),
                 ParamSpec::opt_u32("perPage")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto page = get_opportunities(*context.state, args.string("siteId"), args.opt_string("status"),
                                                args.opt_u32("page"), args.opt_u32("perPage"));
                  if (!page) return tl::unexpected(page.error());
                  return to_json(*page);
                }});
  registry.add({"update_opportunity_status",
                {ParamSpec::string("id"), ParamSpec::string("status")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto updated = update_opportunity_status(*context.state, args.string("id"), args.string("status"));
                  if (!updated) return tl::unexpected(updated.error());
                  // A successful status change answers with JSON null.
                  return nullptr;
                }});
  registry.add({"get_total_opportunities_count",
                {ParamSpec::opt_string("status")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto count = get_total_opportunities_count(*context.state, args.opt_string("status"));
                  if (!count) return tl::unexpected(count.error());
                  // The count is returned as a bare JSON number.
                  return *count;
                }});
}

}  // namespace tavrin::commands
