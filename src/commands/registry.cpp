#include "commands/registry.h"

#include "commands/active_jobs.h"
#include "commands/analyze.h"
#include "commands/crawl.h"
#include "commands/diagnostics.h"
#include "commands/logs.h"
#include "commands/process.h"
#include "commands/settings.h"
#include "commands/sites.h"
#include "commands/sync.h"
#include "commands/updates.h"

namespace tavrin::commands {

CommandRegistry build_command_registry() {
  CommandRegistry registry;
  register_log_commands(registry);
  register_job_commands(registry);
  register_site_commands(registry);
  register_crawl_commands(registry);
  register_process_commands(registry);
  register_analyze_commands(registry);
  register_sync_commands(registry);
  register_settings_commands(registry);
  register_diagnostics_commands(registry);
  register_update_commands(registry);
  return registry;
}

}  // namespace tavrin::commands
