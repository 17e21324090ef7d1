// Commands over the job registry: get_active_job, get_all_active_jobs.
#pragma once

#include "dispatch.h"

namespace tavrin::commands {

void register_job_commands(CommandRegistry& registry);

}  // namespace tavrin::commands
