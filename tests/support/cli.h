// Running one command of the application through tavrin-cli, the way the integration
// tests drive the real start-up, dispatcher and keychain.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "json/json.h"

namespace tavrin::testing {

// Runs `command` with `args` on the data directory under `data_home` (as XDG_DATA_HOME);
// expects exit code 0 and JSON on standard output, and returns it parsed (null when it
// does not parse). `events`, when given, receives standard error (the events). `env` adds
// variables (the provider addresses, say).
json::Json run_cli(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                   std::string* events = nullptr, const std::map<std::string, std::string>& env = {});

// Runs a command that must fail (exit code 1, no event) and returns its error text.
std::string run_cli_error(const std::filesystem::path& data_home, const std::string& command, const json::Json& args);

// `run_cli` with the log lines of every level on standard error too ("-v" and
// TAVRIN_LOG=trace); `err` receives standard error, log lines and events.
json::Json run_cli_logged(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                          std::string* err);

}  // namespace tavrin::testing
