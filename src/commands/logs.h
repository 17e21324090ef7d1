// Commands over the in-memory log buffer: get_logs, get_all_logs, clear_logs.
#pragma once

#include "dispatch.h"

namespace tavrin::commands {

inline constexpr std::string_view kLogsTarget = "tavrin::commands::logs";

void register_log_commands(CommandRegistry& registry);

}  // namespace tavrin::commands
