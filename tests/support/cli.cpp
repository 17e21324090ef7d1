#include "support/cli.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace tavrin::testing {

json::Json run_cli(const std::filesystem::path& data_home, const std::string& command, const json::Json& args,
                   std::string* events, const std::map<std::string, std::string>& env) {
  auto all = env;
  all["XDG_DATA_HOME"] = data_home.string();
  auto result = run_process({built_program("tools/tavrin-cli/tavrin-cli").string(), command, json::dump(args)}, all);
  EXPECT_EQ(result.exit_code, 0) << command << ": " << result.err;
  if (events) *events = result.err;
  auto parsed = json::parse(result.out);
  EXPECT_TRUE(parsed) << command << " printed: " << result.out;
  return parsed.value_or(json::Json());
}

}  // namespace tavrin::testing
