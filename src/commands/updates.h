// Version, updates and the what's-new notice: get_app_version, check_for_updates,
// install_update, check_whats_new, dismiss_whats_new. The commands drive the updater
// (shell/updater) and turn its outcomes into results and error texts for the interface.
#pragma once

#include <string>
#include <string_view>

#include "dispatch.h"
#include "shell/updater/updater.h"

namespace tavrin::commands {

inline constexpr std::string_view kUpdatesTarget = "tavrin::commands::updates";

void register_update_commands(CommandRegistry& registry);

// The notes shown when the manifest has none for `version`: eight lines naming the
// version and ending with the changelog's address.
std::string builtin_release_notes(std::string_view version, std::string_view changelog_url);

// The manifest's notes when it is an object whose "version" is exactly `version`, else the
// built-in notes. Never fails: an unreachable manifest is logged ("Failed to fetch release
// notes: {}") and an unreadable one is not.
std::string get_release_notes_for_version(const updater::UpdateSettings& settings, std::string_view version);

}  // namespace tavrin::commands
