#include "support/cli.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace tavrin::testing {

namespace {

ProcessResult run_tool(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                       const std::map<std::string, std::string>& env = {}) {
  auto all = env;
  all["XDG_DATA_HOME"] = data_home.string();
  return run_process({built_program("tools/tavrin-cli/tavrin-cli").string(), command, json::dump(args)}, all);
}

}  // namespace

json::Json run_cli(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                   std::string* events, const std::map<std::string, std::string>& env) {
  auto result = run_tool(data_home, command, args, env);
  EXPECT_EQ(result.exit_code, 0) << command << ": " << result.err;
  if (events) *events = result.err;
  auto parsed = json::parse(result.out);
  EXPECT_TRUE(parsed) << command << " printed: " << result.out;
  return parsed.value_or(json::Json());
}

std::string run_cli_error(const std::filesystem::path& data_home, const std::string& command, const json::Json& args) {
  auto result = run_tool(data_home, command, args);
  EXPECT_EQ(result.exit_code, 1) << command << " printed: " << result.out;
  std::string error = result.err;
  if (error.ends_with('\n')) error.pop_back();
  return error;
}

}  // namespace tavrin::testing
