#include "support/cli.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace tavrin::testing {

namespace {

ProcessResult run_tool(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                       const std::map<std::string, std::string>& env = {}, bool logged = false) {
  std::vector<std::string> argv{built_program("tools/tavrin-cli/tavrin-cli").string()};
  auto all = env;
  all["XDG_DATA_HOME"] = data_home.string();
  if (logged) {
    argv.push_back("-v");
    all["TAVRIN_LOG"] = "trace";
  }
  argv.push_back(command);
  argv.push_back(json::dump(args));
  return run_process(argv, all);
}

// Expects success and JSON on standard output; `err` receives standard error.
json::Json parsed_output(const ProcessResult& result, const std::string& command, std::string* err) {
  EXPECT_EQ(result.exit_code, 0) << command << ": " << result.err;
  if (err) *err = result.err;
  auto parsed = json::parse(result.out);
  EXPECT_TRUE(parsed) << command << " printed: " << result.out;
  return parsed.value_or(json::Json());
}

}  // namespace

json::Json run_cli(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                   std::string* events, const std::map<std::string, std::string>& env) {
  return parsed_output(run_tool(data_home, command, args, env), command, events);
}

json::Json run_cli_logged(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                          std::string* err) {
  return parsed_output(run_tool(data_home, command, args, {}, true), command, err);
}

std::string run_cli_error(const std::filesystem::path& data_home, const std::string& command, const json::Json& args) {
  auto result = run_tool(data_home, command, args);
  EXPECT_EQ(result.exit_code, 1) << command << " printed: " << result.out;
  std::string error = result.err;
  if (error.ends_with('\n')) error.pop_back();
  return error;
}

}  // namespace tavrin::testing
