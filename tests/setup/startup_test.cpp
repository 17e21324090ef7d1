// Start-up and the setup step, driven through the developer tool so each case is a real
// process start on its own data directory.
#include <gtest/gtest.h>

#include <fstream>

#include "json/json.h"
#include "setup.h"
#include "storage/db/database.h"
#include "support/fake_app.h"
#include "support/fake_ollama.h"
#include "support/fake_openai.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::ProcessResult;

// Runs the built developer tool with `args`, pointing XDG_DATA_HOME into `home` so each test gets
// its own data directory under home/data/com.tavrin.app.
ProcessResult cli(const testing::TempDir& home, const std::vector<std::string>& args) {
  std::vector<std::string> argv{testing::built_program("tools/tavrin-cli/tavrin-cli").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_process(argv, {{"XDG_DATA_HOME", (home / "data").string()}, {"TAVRIN_LOG", ""}});
}

std::vector<std::string> logged_messages(const ProcessResult& result) {
  // Expects stdout to be one JSON document whose "entries" each carry a "message". On a parse
  // failure it reports both streams and returns an empty list, so later assertions fail instead of
  // crashing.
  auto parsed = json::parse(result.out);
  EXPECT_TRUE(parsed.has_value()) << result.out << result.err;
  std::vector<std::string> messages;
  if (parsed) {
    for (const auto& entry : (*parsed)["entries"]) messages.push_back(entry["message"]);
  }
  return messages;
}

TEST(Startup, FirstStartCreatesTheDataDirectoryAndLogsInOrder) {
  testing::TempDir home;
  auto result = cli(home, {"get_all_logs"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto data_dir = home / "data" / "com.tavrin.app";
  EXPECT_TRUE(std::filesystem::exists(data_dir / "tavrin.db"));
  auto messages = logged_messages(result);
  // The first two messages must be exactly these, at the very start of the log.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Logging initialized");
  EXPECT_EQ(messages[1], "Starting Tavrin application...");
  std::vector<std::string> wanted{"Starting Tavrin application...",
                                  "Database path: \"" + (data_dir / "tavrin.db").string() + "\"",
                                  "Database initialized successfully", "Application setup complete"};
  // `at` walks `wanted` as a subsequence: each logged message that equals the next wanted one
  // advances it, and others are skipped. For example [A, x, B, C, y, D] matches wanted [A, B, C,
  // D] with `at` ending at 4, while any swap leaves `at` short.
  size_t at = 0;
  for (const auto& message : messages) {
    if (at < wanted.size() && message == wanted[at]) ++at;
  }
  EXPECT_EQ(at, wanted.size()) << "start-up messages out of order";
}

TEST(Startup, SecondStartReusesTheDatabaseAndFindsNoActiveJobs) {
  testing::TempDir home;
  // The first run creates the database, so the second one exercises reopening it.
  ASSERT_EQ(cli(home, {"get_all_active_jobs"}).exit_code, 0);
  auto again = cli(home, {"get_all_active_jobs"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Stdout holds the JSON result followed by a newline; an empty array means no job is active.
  EXPECT_EQ(again.out, "[]\n");
}

TEST(Startup, UnknownCommandAndBadArgumentsExitWithTheErrorOnStderr) {
  testing::TempDir home;
  auto unknown = cli(home, {"no_such_command"});
  // Command errors exit with 1 and put exactly the message on stderr, not in the JSON output.
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "Command no_such_command not found\n");
  auto bad = cli(home, {"get_active_job", R"({"siteId": 3})"});
  EXPECT_EQ(bad.exit_code, 1);
  // The message names the argument, the command, the expected type and the value found.
  EXPECT_EQ(bad.err, "Invalid argument `siteId` for command `get_active_job`: expected a string, found the integer 3\n");
}

TEST(Startup, DataDirectoryThatCannotBeCreatedIsFatal) {
  testing::TempDir home;
  // A regular file at home/data blocks the data directory from being created beneath it.
  std::ofstream(home / "data") << "a file where the directory should be";
  auto result = cli(home, {"get_all_logs"});
  // Start-up failures exit with 101, unlike the 1 of command errors, and produce no output on
  // stdout.
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("Failed to create app data dir"), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty());
}

TEST(Startup, DatabaseThatCannotBeOpenedIsFatal) {
  testing::TempDir home;
  auto data_dir = home / "data" / "com.tavrin.app";
  std::filesystem::create_directories(data_dir);
  // The text is a regular file in place of the database, so opening it fails rather than creating
  // a new one.
  std::ofstream(data_dir / "tavrin.db") << "this is not an SQLite database, just text that is long enough";
  auto result = cli(home, {"get_all_logs"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("Failed to initialize database"), std::string::npos) << result.err;
}

TEST(Startup, SecondInstanceOnTheSameDataDirectoryLeavesTheFirstsJobsRunning) {
  testing::TempDir home;
  ASSERT_EQ(cli(home, {"get_all_logs"}).exit_code, 0);
  auto data_dir = home / "data" / "com.tavrin.app";
  auto db = storage::db::Database::open(data_dir / "tavrin.db");
  ASSERT_TRUE(db) << db.error().message;
  // The test writes a site and a running job straight into the database, as if an earlier instance
  // had left them.
  ASSERT_TRUE((*db)->create_site({"s", "Site", "https://x.test", "u", "[stored]", std::nullopt, "t"}));
  ASSERT_TRUE((*db)->create_job({"j", "s", "crawling", "running", "t", std::nullopt, std::nullopt}));
  auto job_status = [&] {
    auto locked = (*db)->conn();
    auto status = (*locked)->query_optional("SELECT status FROM jobs WHERE id = 'j'",
                                            [](storage::db::RowReader& row) { return row.text(0); });
    // Gives "(unreadable)" when the query fails or finds no row, so a missing job shows up in the
    // message instead of throwing.
    return status && *status ? **status : std::string("(unreadable)");
  };

  {
    // The test process holds the instance lock itself, standing in for a running first instance;
    // the lock is released when `first` leaves this block.
    auto first = InstanceLock::acquire(data_dir);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = cli(home, {"get_all_logs"});
    EXPECT_NE(second.exit_code, 0);
    EXPECT_NE(second.err.find("Tavrin is already running with the data directory"), std::string::npos)
        << second.err;
    // The refused second start must not touch the jobs of the instance that holds the lock.
    EXPECT_EQ(job_status(), "running") << "the first instance's job was marked";
    // The lock is exclusive even against a second acquire from the same process.
    EXPECT_FALSE(InstanceLock::acquire(data_dir).has_value());
  }
  // Once the first instance is gone, the next start does mark what it left running.
  ASSERT_EQ(cli(home, {"get_all_logs"}).exit_code, 0);
  EXPECT_EQ(job_status(), "interrupted");
}

TEST(Setup, UnresolvableDataDirectory) {
  // A handle that resolves no data directory makes setup fail with a fixed message.
  testing::FakeAppHandle app(std::nullopt);
  auto result = setup_application(app);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to get app data dir");
}

TEST(Setup, QuotedPathEscapes) {
  EXPECT_EQ(quoted_path("/a/b c/tavrin.db"), "\"/a/b c/tavrin.db\"");
  // Wraps the path in double quotes and escapes each quote and backslash inside it, so `/a"b\c`
  // becomes `"/a\"b\\c"`.
  EXPECT_EQ(quoted_path("/a\"b\\c"), "\"/a\\\"b\\\\c\"");
}

TEST(Startup, ProviderAddressesComeFromTheEnvironment) {
  testing::TempDir home;
  testing::FakeOllama ollama;
  ollama.set_models({"tinyllama:latest", "mxbai-embed-large:latest"});
  testing::FakeOpenAI openai;
  std::string tool = testing::built_program("tools/tavrin-cli/tavrin-cli").string();
  // Both provider addresses come only from the environment. The Ollama one is given with a
  // trailing slash.
  std::map<std::string, std::string> env{{"XDG_DATA_HOME", (home / "data").string()},
                                         {"TAVRIN_OLLAMA_BASE_URL", ollama.base_url() + "/"},
                                         {"TAVRIN_OPENAI_BASE_URL", openai.base_url()}};

  auto models = testing::run_process({tool, "-v", "fetch_models", R"({"provider": "ollama"})"}, env);
  ASSERT_EQ(models.exit_code, 0) << models.err;
  // The expected lists split the fake's models: only the embedding model is an embedding model,
  // and the chat list holds both, in name order rather than the order the fake was given.
  EXPECT_EQ(json::parse(models.out).value_or(json::Json()),
            json::Json({{"embedding_models", {"mxbai-embed-large:latest"}},
                        {"chat_models", {"mxbai-embed-large:latest", "tinyllama:latest"}}}));
  EXPECT_NE(models.err.find("AI provider address from TAVRIN_OLLAMA_BASE_URL: " + ollama.base_url()),
            std::string::npos)
      << models.err;

  auto test = testing::run_process(
      {tool, "test_api_key", json::dump(json::Json{{"provider", "openai"}, {"apiKey", openai.api_key()}})}, env);
  ASSERT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(json::parse(test.out).value_or(json::Json()), json::Json({{"success", true}, {"error", nullptr}}));
  // Testing the OpenAI key sends exactly one embeddings request to the fake server.
  EXPECT_EQ(openai.requests_to(testing::FakeOpenAI::kEmbeddingsPath).size(), 1u);
}

TEST(Startup, ARefusedProviderAddressStopsBeforeTheDataDirectoryIsOpened) {
  testing::TempDir home;
  auto result = testing::run_process({testing::built_program("tools/tavrin-cli/tavrin-cli").string(), "get_all_logs"},
                                     {{"XDG_DATA_HOME", (home / "data").string()},
                                      {"TAVRIN_VOYAGE_BASE_URL", "file:///etc/secret-place"}});
  // A provider address that is not http or https is fatal at start-up, with the same exit code as
  // other start-up failures.
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("TAVRIN_VOYAGE_BASE_URL must be an http:// or https:// address"), std::string::npos)
      << result.err;
  // The message names the variable but never echoes its value.
  EXPECT_EQ(result.err.find("secret-place"), std::string::npos) << result.err;
  // The check runs before the data directory is created.
  EXPECT_FALSE(std::filesystem::exists(home / "data" / "com.tavrin.app"));
}

}  // namespace
}  // namespace tavrin
