/*
 * Assembles the command table: each command group registers its handlers into one registry, and
 * the groups that reach AI providers are given the same endpoints. The sync group gets copies of
 * the processing and analysis options, so a sync reaches the providers with the same endpoints as
 * the stand-alone jobs. build_command_registry_from_environment reads the endpoints from the
 * environment first and registers nothing if that read fails.
 */
#include "commands/registry.h"

#include "ai/endpoint_overrides.h"
#include "commands/active_jobs.h"
#include "commands/analyze.h"
#include "commands/apply.h"
#include "commands/crawl.h"
#include "commands/diagnostics.h"
#include "commands/logs.h"
#include "commands/process.h"
#include "commands/settings.h"
#include "commands/sites.h"
#include "commands/sync.h"
#include "commands/updates.h"
#include "logging.h"

namespace tavrin::commands {

CommandRegistry build_command_registry(const ai::ProviderEndpoints& endpoints) {
  CommandRegistry registry;
  register_log_commands(registry);
  register_job_commands(registry);
  register_site_commands(registry);
  register_crawl_commands(registry);
  ProcessOptions process_options;
  process_options.endpoints = endpoints;
  register_process_commands(registry, process_options);
  AnalyzeOptions analyze_options;
  analyze_options.endpoints = endpoints;
  register_analyze_commands(registry, analyze_options);
  // sync_options copies both option structs, so it has to be filled after their endpoints are set.
  SyncOptions sync_options;
  sync_options.process = process_options;
  sync_options.analyze = analyze_options;
  register_sync_commands(registry, sync_options);
  register_apply_commands(registry);
  register_settings_commands(registry, SettingsOptions{.endpoints = endpoints});
  register_diagnostics_commands(registry, endpoints);
  register_update_commands(registry);
  return registry;
}

Result<CommandRegistry> build_command_registry_from_environment() {
  auto configured = ai::endpoints_from_environment();
  if (!configured) return tl::unexpected(configured.error());
  // Only the variables that actually changed an address are logged, each with the address it set.
  for (const auto& override : configured->overrides) {
    logging::info("tavrin::ai", "AI provider address from {}: {}", override.variable, override.address);
  }
  return build_command_registry(configured->endpoints);
}

}  // namespace tavrin::commands
