/*
 * Provides the default updater settings for a handle and works out the per-user data directory
 * from the environment.
 */
#include "app_handle.h"

#include <cstdlib>

#include "shell/process_control.h"

namespace tavrin {

updater::UpdateSettings AppHandle::update_settings() const {
  return updater::UpdateSettings::from_build(shell::running_executable());
}

std::optional<std::filesystem::path> default_app_data_dir() {
  std::filesystem::path base;
  // XDG_DATA_HOME is used only when it is set, non-empty and absolute; a relative value falls back
  // to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / std::string(kAppIdentifier);
}

}  // namespace tavrin
