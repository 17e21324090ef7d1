/*
 * Registers two read-only commands that turn the app state's active-job records into JSON.
 */
#include "commands/active_jobs.h"

#include "jobs.h"

namespace tavrin::commands {

void register_job_commands(CommandRegistry& registry) {
  registry.add({"get_active_job", {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto job = context.state->get_active_job(args.string("siteId"));
                  // A site with no active job answers JSON null rather than an error.
                  if (!job) return nullptr;
                  return to_json(*job);
                }});
  registry.add({"get_all_active_jobs", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  // Starts as an empty array, so having no jobs gives [] rather than null.
                  json::OrderedJson list = json::OrderedJson::array();
                  for (const auto& job : context.state->get_all_active_jobs()) list.push_back(to_json(job));
                  return list;
                }});
}

}  // namespace tavrin::commands
