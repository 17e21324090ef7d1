/*
 * Checks the command registry. sample_registry supplies handlers that echo what they parsed, which
 * exposes how invoke_text parses JSON text against each command's parameter specs. The tests also
 * cover refusals made before a handler runs, handler errors passed through unchanged, and escaping
 * exceptions turned into an internal error plus a panic log entry. dispatch answers at once
 * whether the command is known and delivers the result later through a callback, which the tests
 * wait for. The CommandError message prefixes and db_err's mapping of database results are checked
 * as well.
 */
#include "dispatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/log_capture.h"

namespace tavrin {
namespace {

// A registry with commands shaped like the real ones, echoing what they read.
CommandRegistry sample_registry() {
  // Parameters are read by their camelCase names and echoed under snake_case keys. page and
  // perPage default to 1 and 10, and a missing status becomes null, so a test can see what parsing
  // produced.
  CommandRegistry registry;
  registry.add({"get_opportunities",
                {ParamSpec::string("siteId"), ParamSpec::opt_string("status"), ParamSpec::opt_u32("page"),
                 ParamSpec::opt_u32("perPage")},
                [](const CommandContext&, const Args& args) -> CommandResult {
                  return json::OrderedJson{{"site_id", args.string("siteId")},
                                           {"status", json::nullable(args.opt_string("status"))},
                                           {"page", args.opt_u32("page").value_or(1)},
                                           {"per_page", args.opt_u32("perPage").value_or(10)}};
                }});
  // Returns the record's app_password field, so a test sees that the record's own snake_case field
  // names are required.
  registry.add({"add_site",
                {ParamSpec::record("request", {"name", "url", "username", "app_password"})},
                [](const CommandContext&, const Args& args) -> CommandResult {
                  return json::OrderedJson(args.record("request")["app_password"]);
                }});
  // Answers with the list's length.
  registry.add({"apply_opportunities_batch", {ParamSpec::string_list("opportunityIds")},
                [](const CommandContext&, const Args& args) -> CommandResult {
                  return json::OrderedJson(args.string_list("opportunityIds").size());
                }});
  // A handler error built with CommandError::other, whose message is the plain text.
  registry.add({"fails", {}, [](const CommandContext&, const Args&) -> CommandResult {
                  return tl::unexpected(CommandError::other("A crawling job is already running for this site").message());
                }});
  // An exception escaping a handler, for the dispatcher to catch.
  registry.add({"throws", {}, [](const CommandContext&, const Args&) -> CommandResult {
                  throw std::runtime_error("handler blew up");
                }});
  return registry;
}

// One refusal case: the command name, the raw argument text and the exact error.
struct RefusalCase {
  std::string command;
  std::string args;
  std::string expected_error;
};

// Lets gtest print each parameter as its command and arguments in failure messages.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.command << ' ' << c.args; }

class ArgumentRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Each case must fail with exactly its message; the answer is printed only if the command
// unexpectedly succeeds.
TEST_P(ArgumentRefusals, RefuseBeforeTheHandlerRuns) {
  auto registry = sample_registry();
  const auto& c = GetParam();
  auto result = registry.invoke_text(c.command, c.args, {});
  ASSERT_FALSE(result.has_value()) << json::dump(*result);
  EXPECT_EQ(result.error(), c.expected_error);
}

// Covers required values that are missing, null or of the wrong type, and the 32-bit bounds
// (4294967296 is 2^32, one past the largest). Also covers a camelCase key where the record wants
// app_password, wrong element types, a non-object body, and command names, which match only
// exactly, case included.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentRefusals,
    ::testing::Values(
        RefusalCase{"get_opportunities", "{}",
                    "Invalid argument `siteId` for command `get_opportunities`: missing required value"},
        RefusalCase{"get_opportunities", R"({"siteId": null})",
                    "Invalid argument `siteId` for command `get_opportunities`: missing required value"},
        RefusalCase{"get_opportunities", R"({"siteId": 5})",
                    "Invalid argument `siteId` for command `get_opportunities`: expected a string, found the integer 5"},
        RefusalCase{"get_opportunities", R"({"siteId": "s", "page": -1})",
                    "Invalid argument `page` for command `get_opportunities`: expected an unsigned 32-bit integer, found the integer -1"},
        RefusalCase{"get_opportunities", R"({"siteId": "s", "page": 1.5})",
                    "Invalid argument `page` for command `get_opportunities`: expected an unsigned 32-bit integer, found the number 1.5"},
        RefusalCase{"get_opportunities", R"({"siteId": "s", "page": 4294967296})",
                    "Invalid argument `page` for command `get_opportunities`: expected an unsigned 32-bit integer, found the integer 4294967296"},
        RefusalCase{"get_opportunities", R"({"siteId": "s", "perPage": "10"})",
                    "Invalid argument `perPage` for command `get_opportunities`: expected an unsigned 32-bit integer, found a string"},
        // The first bad argument in parameter order wins.
        RefusalCase{"get_opportunities", R"({"siteId": 1, "page": -1})",
                    "Invalid argument `siteId` for command `get_opportunities`: expected a string, found the integer 1"},
        RefusalCase{"add_site", R"({"request": {"name": "n", "url": "u", "username": "x", "appPassword": "p"}})",
                    "Invalid argument `request` for command `add_site`: missing field `app_password`"},
        RefusalCase{"add_site", R"({"request": "text"})",
                    "Invalid argument `request` for command `add_site`: expected an object, found a string"},
        RefusalCase{"apply_opportunities_batch", R"({"opportunityIds": ["a", 2]})",
                    "Invalid argument `opportunityIds` for command `apply_opportunities_batch`: expected an array of strings, found an element that is the integer 2"},
        RefusalCase{"get_opportunities", R"([1,2])",
                    "Invalid arguments for command `get_opportunities`: expected a JSON object, found an array"},
        RefusalCase{"nope", "{}", "Command nope not found"},
        RefusalCase{"Get_Opportunities", "{}", "Command Get_Opportunities not found"}));

TEST(Dispatch, MalformedJsonIsRefused) {
  auto registry = sample_registry();
  // Truncated JSON is refused; only the prefix is compared, since the parser's own message follows
  // it.
  auto result = registry.invoke_text("get_opportunities", "{\"siteId\": ", {});
  ASSERT_FALSE(result.has_value());
  // rfind from position 0 returns 0 only when the error starts with the prefix.
  EXPECT_EQ(result.error().rfind("Invalid arguments for command `get_opportunities`: ", 0), 0u) << result.error();
}

TEST(Dispatch, OptionalArgumentsMissingOrNullTakeDefaults) {
  auto registry = sample_registry();
  auto only_site = registry.invoke_text("get_opportunities", R"({"siteId": "s"})", {});
  // A null optional takes its default just as a missing one does.
  auto nulls = registry.invoke_text("get_opportunities", R"({"siteId": "s", "status": null, "page": null})", {});
  ASSERT_TRUE(only_site && nulls);
  EXPECT_EQ(json::dump(*only_site), R"({"site_id":"s","status":null,"page":1,"per_page":10})");
  EXPECT_EQ(json::dump(*only_site), json::dump(*nulls));
  auto with_values =
      registry.invoke_text("get_opportunities", R"({"siteId": "s", "status": "pending", "page": 4294967295, "extra": 1})", {});
  ASSERT_TRUE(with_values);
  EXPECT_EQ(json::dump(*with_values), R"({"site_id":"s","status":"pending","page":4294967295,"per_page":10})");
}

TEST(Dispatch, RecordArgumentKeepsItsOwnFieldNames) {
  auto registry = sample_registry();
  auto result = registry.invoke_text(
      "add_site", R"({"request": {"name": "n", "url": "u", "username": "x", "app_password": "p"}})", {});
  ASSERT_TRUE(result.has_value());
  // The handler got the record's app_password value unchanged.
  EXPECT_EQ(*result, "p");
}

TEST(Dispatch, HandlerErrorPassesThroughUnchanged) {
  auto registry = sample_registry();
  // An empty argument text is accepted for a command without parameters, and the handler's error
  // comes back without any prefix.
  auto result = registry.invoke_text("fails", "", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "A crawling job is already running for this site");
}

TEST(Dispatch, EscapingExceptionBecomesInternalErrorAndPanicEntry) {
  testing::LogCapture capture;
  ::testing::internal::CaptureStderr();
  auto result = sample_registry().invoke_text("throws", "{}", {});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Internal error: handler blew up");
  auto entries = capture.entries();
  ASSERT_FALSE(entries.empty());
  // The last log entry is under the panic target.
  EXPECT_EQ(entries.back().target, "panic");
}

TEST(Dispatch, RunsOnTheRuntimeAndRepliesOnce) {
  auto registry = sample_registry();
  std::mutex mutex;
  std::condition_variable done;
  std::optional<CommandResult> answer;
  // dispatch answers true for a known command and replies later through the callback, so the test
  // waits on the condition variable for up to 10 s.
  bool known = dispatch(registry, "get_opportunities", R"({"siteId":"abc"})", {}, [&](CommandResult result) {
    std::lock_guard lock(mutex);
    answer = std::move(result);
    done.notify_one();
  });
  EXPECT_TRUE(known);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((**answer)["site_id"], "abc");
  // An unknown command is refused by the return value alone, and the callback must never run.
  EXPECT_FALSE(dispatch(registry, "missing", "{}", {}, [](CommandResult) { FAIL() << "no reply expected"; }));
}

TEST(Dispatch, NeverLogsACommandsArguments) {
  const std::string password = "abcd EFGH 1234 ijkl";
  const std::string request =
      R"({"request": {"name": "n", "url": "u", "username": "x", "app_password": ")" + password + R"("}})";
  auto registry = sample_registry();
  testing::LogCapture capture;
  ::testing::internal::CaptureStderr();  // the panic hook also writes there
  std::mutex mutex;
  std::condition_variable done;
  int answered = 0;
  auto reply = [&](CommandResult) {
    std::lock_guard lock(mutex);
    ++answered;
    done.notify_one();
  };
  // Accepted, refused by its arguments, refused as malformed, and a handler that throws.
  ASSERT_TRUE(dispatch(registry, "add_site", request, {}, reply));
  ASSERT_TRUE(dispatch(registry, "add_site", R"({"request": {"app_password": ")" + password + R"("}})", {}, reply));
  // Cut off right after the password, so the text is not valid JSON.
  ASSERT_TRUE(dispatch(registry, "add_site", R"({"request": {"app_password": ")" + password, {}, reply));
  ASSERT_TRUE(dispatch(registry, "throws", request, {}, reply));
  {
    std::unique_lock lock(mutex);
    // All four replies must arrive before the logs are read.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return answered == 4; }));
  }
  auto stderr_text = ::testing::internal::GetCapturedStderr();
  // The throwing handler did log, so the absence of the password below is not just an empty log.
  EXPECT_FALSE(capture.entries().empty()) << "the panic was logged";
  EXPECT_FALSE(capture.mentions(password));
  // Neither the log entries nor stderr contain the password.
  EXPECT_EQ(stderr_text.find(password), std::string::npos) << stderr_text;
}

TEST(CommandErrorMessages, EveryFormRenders) {
  EXPECT_EQ(CommandError::database("x").message(), "Database error: x");
  EXPECT_EQ(CommandError::validation("Unknown provider: foo").message(), "Validation error: Unknown provider: foo");
  EXPECT_EQ(CommandError::ai_provider("x").message(), "AI provider error: x");
  EXPECT_EQ(CommandError::wordpress("x").message(), "WordPress error: x");
  EXPECT_EQ(CommandError::vector_store("x").message(), "Vector store error: x");
  // other is the only form without a prefix.
  EXPECT_EQ(CommandError::other("plain").message(), "plain");
  EXPECT_EQ(CommandError::not_found("x").message(), "Not found: x");
  EXPECT_EQ(CommandError::internal("x").message(), "Internal error: x");
}

TEST(CommandErrorMessages, DbErr) {
  storage::db::DbResult<std::vector<int>> empty_list = std::vector<int>{};
  // A value passes through db_err unchanged, even an empty list.
  auto passed = db_err(empty_list);
  ASSERT_TRUE(passed.has_value());
  EXPECT_TRUE(passed->empty());
  storage::db::DbResult<int> failed = tl::unexpected(storage::db::DbError{1, ""});
  // An error becomes "Database error: " followed by its message, even an empty one; the numeric
  // code does not appear.
  EXPECT_EQ(db_err(failed).error(), "Database error: ");
  storage::db::DbResult<void> constraint = tl::unexpected(storage::db::DbError{19, "UNIQUE constraint failed: sites.url"});
  EXPECT_EQ(db_err(constraint).error(), "Database error: UNIQUE constraint failed: sites.url");
}

}  // namespace
}  // namespace tavrin
