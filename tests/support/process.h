// Runs a child process to completion and captures its output (for tests that drive the
// real executables, such as tavrin-cli).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrin::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs `argv` with the current environment plus `env` (an empty value unsets the
// variable) and `input` on its standard input.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          const std::string& input = "");

// Path of a program built in this tree, e.g. built_program("tools/tavrin-cli/tavrin-cli").
std::filesystem::path built_program(const std::string& relative);

}  // namespace tavrin::testing
