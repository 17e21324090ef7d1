// The application handle that command handlers and jobs see: emits events to the
// interface, names the data directory and the running version, gives the updater's
// settings, and reaches process control. The desktop shell implements it; tests and the developer tool use their own.
// Implementations must be safe to call from any thread; `emit` never blocks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "build_config.h"
#include "json/json.h"
#include "shell/updater/updater.h"

namespace tavrin {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every listener of the interface, in call order. Never fails.
  virtual void emit(std::string_view event, const json::OrderedJson& payload) = 0;

  // The per-user application data directory, or nullopt when it cannot be resolved.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

  // The application version from the build configuration.
  virtual std::string version() const = 0;

  // The updater's settings: by default this build's, for the program file resolved at
  // start-up (none in a program that did not resolve it, which turns installing off).
  virtual updater::UpdateSettings update_settings() const;

  // Ends the process, or starts it again (the program file resolved at start-up, with the
  // same arguments). `restart` returns only when the restart failed; it logs why.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

// The application identifier: also the name of the data directory.
inline constexpr std::string_view kAppIdentifier = build::kAppIdentifier;
inline constexpr std::string_view kProductName = build::kProductName;

// The data directory for the current user: $XDG_DATA_HOME/com.tavrin.app (or
// ~/.local/share/com.tavrin.app), nullopt when neither can be resolved.
std::optional<std::filesystem::path> default_app_data_dir();

}  // namespace tavrin
