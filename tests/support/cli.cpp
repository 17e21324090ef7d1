#include "support/cli.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace tavrin::testing {

namespace {

json::Json run(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
               std::string* err, bool logged) {
  std::vector<std::string> argv{built_program("tools/tavrin-cli/tavrin-cli").string()};
  std::map<std::string, std::string> env{{"XDG_DATA_HOME", data_home.string()}};
  if (logged) {
    argv.push_back("-v");
    env["TAVRIN_LOG"] = "trace";
  }
  argv.push_back(command);
  argv.push_back(json::dump(args));
  auto result = run_process(argv, env);
  EXPECT_EQ(result.exit_code, 0) << command << ": " << result.err;
  if (err) *err = result.err;
  auto parsed = json::parse(result.out);
  EXPECT_TRUE(parsed) << command << " printed: " << result.out;
  return parsed.value_or(json::Json());
}

}  // namespace

json::Json run_cli(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                   std::string* events) {
  return run(data_home, command, args, events, false);
}

json::Json run_cli_logged(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                          std::string* err) {
  return run(data_home, command, args, err, true);
}

}  // namespace tavrin::testing
