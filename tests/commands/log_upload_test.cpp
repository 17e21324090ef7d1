#include "commands/log_upload.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <atomic>

#include "commands/crawl.h"
#include "commands/log_redaction.h"
#include "commands/registry.h"
#include "commands/sites.h"
#include "jobs.h"
#include "storage/db/database.h"
#include "storage/secrets/secret_store.h"
#include "support/fake_app.h"
#include "support/fake_wordpress.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"
#include "time/rfc3339.h"

namespace tavrin::commands {
namespace {

class LogUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::db::Database::open(dir_ / "tavrin.db");
    ASSERT_TRUE(opened.has_value());
    db_ = std::move(*opened);
  }

  // The URL and user name are distinctive so later tests can search the body for them; the
  // password column holds the stored-password marker, not a password.
  void add_site(const std::string& id, const std::string& name, std::optional<std::string> last_crawl) {
    storage::models::Site site{id, name, "https://secret-host.example", "wp-admin-user",
                               std::string(storage::models::kStoredPasswordMarker), std::nullopt,
                               time::now_rfc3339()};
    ASSERT_TRUE(db_->create_site(site).has_value());
    if (last_crawl) {
      ASSERT_TRUE(db_->update_site_last_crawl(id, *last_crawl).has_value());
    }
  }

  // Answers /logs/upload with `status` and `body`, keeping the request.
  void serve(int status, std::string body) {
    // Status and body are captured by value because the handler outlives this call; record keeps
    // each request for sent_payload.
    server_.server().Post("/logs/upload", [this, status, body](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.status = status;
      res.set_content(body, "application/json");
    });
    // Started only after the route is registered, so call serve before send_diagnostic_logs.
    server_.start();
  }

  json::OrderedJson sent_payload() {
    // Exactly one POST with a JSON body is expected; with none, null JSON comes back.
    auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return nullptr;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    return json::OrderedJson::parse(requests[0].body);
  }

  testing::TempDir dir_;
  std::shared_ptr<storage::db::Database> db_;
  // No data directory; "0.4.0" is what the payload reports as app_version.
  testing::FakeAppHandle app_{std::nullopt, "0.4.0"};
  testing::LoopbackServer server_;
};

TEST_F(LogUploadTest, SuccessSendsTheWholeReport) {
  testing::LogCapture capture;
  logging::info("tavrin::test", "first entry");
  add_site("s1", "Older blog", std::nullopt);
  add_site("s2", "Newer blog", "2026-12-01T10:00:00+00:00");
  ASSERT_TRUE(db_->set_setting("ai_provider", "openai").has_value());
  serve(200, R"({"success": true, "id": "rep-42", "extra": [1]})");

  auto result = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The result serializes as success, id, error in that order; fields the server adds, like
  // "extra", are dropped.
  EXPECT_EQ(json::dump(to_json(*result)), R"({"success":true,"id":"rep-42","error":null})");

  auto payload = sent_payload();
  std::vector<std::string> keys;
  for (auto& [key, _] : payload.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "os", "provider", "chat_model", "embedding_model",
                                            "site_count", "sites", "logs"}));
  EXPECT_EQ(payload["app_version"], "0.4.0");
  // The os field starts with the platform name and a space, here "linux ".
  EXPECT_EQ(payload["os"].get<std::string>().rfind("linux ", 0), 0u);
  EXPECT_EQ(payload["provider"], "openai");
  // Only ai_provider is set, so the model fields are null rather than defaults.
  EXPECT_TRUE(payload["chat_model"].is_null());
  EXPECT_EQ(payload["site_count"], 2);
  ASSERT_EQ(payload["sites"].size(), 2u);
  std::vector<std::string> site_keys;
  for (auto& [key, _] : payload["sites"][0].items()) site_keys.push_back(key);
  EXPECT_EQ(site_keys, (std::vector<std::string>{"name", "post_count", "posts_with_clean", "total_chunks",
                                                 "embedded_chunks", "last_crawl_at"}));
  EXPECT_EQ(payload["logs"][0]["message"], "first entry");
  // No URL or user name of a site goes out.
  auto body = server_.requests()[0].body;
  EXPECT_EQ(body.find("secret-host"), std::string::npos);
  EXPECT_EQ(body.find("wp-admin-user"), std::string::npos);
}

TEST_F(LogUploadTest, EmptyDatabaseAndBuffer) {
  // Emptied so the payload's logs array comes out empty.
  logging::log_buffer().clear();
  serve(200, R"({"success": true})");
  auto result = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(json::dump(to_json(*result)), R"({"success":true,"id":null,"error":null})");
  auto payload = sent_payload();
  EXPECT_EQ(payload["site_count"], 0);
  EXPECT_EQ(payload["sites"], json::OrderedJson::array());
  EXPECT_EQ(payload["logs"], json::OrderedJson::array());
  EXPECT_TRUE(payload["provider"].is_null());
}

TEST_F(LogUploadTest, ErrorStatusComesBackInTheResult) {
  serve(500, "not even json");
  auto result = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_TRUE(result.has_value()) << result.error();
  // A 500 with a body that is not JSON still yields a value: the status text becomes the error, so
  // the body is not parsed on error statuses.
  EXPECT_EQ(json::dump(to_json(*result)), R"({"success":false,"id":null,"error":"Server returned 500 Internal Server Error"})");
}

// The status line arrives, then the connection drops in the middle of the body.
TEST_F(LogUploadTest, ABodyCutShortIsJudgedByItsStatus) {
  // Atomic because the handler runs on the server's thread while the test changes it between
  // calls.
  std::atomic<int> status = 500;
  server_.server().Post("/logs/upload", [this, &status](const httplib::Request& req, httplib::Response& res) {
    server_.record(req);
    res.status = status.load();
    // Writes six bytes of JSON and returns false, which ends the response in the middle of the
    // body.
    res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
      sink.write("{\"succ", 6);
      return false;
    });
  });
  server_.start();

  // An error status is the server's answer whatever its body: it comes back in the result.
  auto refused = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ(json::dump(to_json(*refused)),
            R"({"success":false,"id":null,"error":"Server returned 500 Internal Server Error"})");

  // A success whose body cannot be read is an unreadable answer, not an unsent report.
  status = 200;
  auto unreadable = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().rfind("Failed to parse response: ", 0), 0u) << unreadable.error();
}

TEST_F(LogUploadTest, UnreadableAnswersFailTheCommand) {
  serve(200, "<html>oops</html>");
  auto not_json = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error().rfind("Failed to parse response: ", 0), 0u) << not_json.error();
}

TEST_F(LogUploadTest, AnswerWithoutSuccessFails) {
  serve(200, R"({"id": "x"})");
  auto result = send_diagnostic_logs(*db_, app_, server_.base_url());
  ASSERT_FALSE(result.has_value());
  // success is required; its absence names the field in the error.
  EXPECT_EQ(result.error(), "Failed to parse response: missing field `success`");
}

TEST_F(LogUploadTest, UnreachableHostFails) {
  auto result = send_diagnostic_logs(*db_, app_, testing::refused_base_url());
  ASSERT_FALSE(result.has_value());
  // A connection that is refused is a send failure, prefixed differently from a parse failure.
  EXPECT_EQ(result.error().rfind("Failed to send logs: ", 0), 0u) << result.error();
}

TEST_F(LogUploadTest, SiteWhoseCountsCannotBeReadIsStillListed) {
  add_site("s1", "Blog", "2026-12-01T10:00:00+00:00");
  {
    // Break the counting query for this database only: the posts table disappears.
    auto conn = db_->conn();
    // The braces end the connection handle before send_diagnostic_logs reads the database; without
    // posts the counting query fails and the site is sent with zeros and its last crawl time.
    ASSERT_TRUE((*conn)->execute_batch("PRAGMA foreign_keys = OFF; DROP TABLE posts;").has_value());
  }
  serve(200, R"({"success": true})");
  ASSERT_TRUE(send_diagnostic_logs(*db_, app_, server_.base_url()).has_value());
  auto site = sent_payload()["sites"][0];
  EXPECT_EQ(json::dump(site),
            R"({"name":"Blog","post_count":0,"posts_with_clean":0,"total_chunks":0,"embedded_chunks":0,"last_crawl_at":"2026-12-01T10:00:00+00:00"})");
}

TEST_F(LogUploadTest, NoSecretInTheReportAfterASiteIsAddedAndCrawled) {
  testing::FakeWordPress wp;
  wp.add_posts(1, 3);
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  // The previous keychain is kept and put back at 623, before any ASSERT, so a failed assertion
  // cannot leave the test keychain installed.
  auto previous = storage::SecretStore::use_keychain(keychain);
  AppState state(db_);
  testing::FakeAppHandle app(dir_.path());
  CommandRegistry registry;
  register_site_commands(registry);
  register_crawl_commands(registry, {});
  const CommandContext context{&state, &app};

  testing::LogCapture capture;
  auto site = registry.invoke("add_site", {{"request",
                                            {{"name", "My blog"},
                                             {"url", wp.base_url()},
                                             {"username", wp.username()},
                                             {"app_password", wp.password()}}}},
                              context);
  ASSERT_TRUE(site) << site.error();
  auto crawled = registry.invoke("crawl_site", {{"siteId", (*site)["id"]}}, context);
  ASSERT_TRUE(crawled) << crawled.error();
  // A secret in the clear in the settings (an old row) is not read by the report either.
  ASSERT_TRUE(db_->set_setting("openai_api_key", "sk-should-never-leave").has_value());
  serve(200, R"({"success": true})");
  auto result = send_diagnostic_logs(*db_, app_, server_.base_url());
  storage::SecretStore::use_keychain(previous);
  ASSERT_TRUE(result.has_value()) << result.error();

  auto body = server_.requests()[0].body;
  // The log lines of add_site and crawl_site do reach the report, but no password, Basic token or
  // settings key with them.
  EXPECT_NE(body.find("Password stored for site"), std::string::npos) << "the site operations were logged";
  EXPECT_NE(body.find("My blog"), std::string::npos);
  // The Basic token the crawl's requests carried, too.
  for (std::string secret : {wp.password(), std::string(testing::FakeWordPress::kDefaultBasicToken),
                             std::string("sk-should-never-leave")}) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }
}

TEST_F(LogUploadTest, SiteAddressesAndTheHomeDirectoryLeaveTheLogLinesBeforeTheyAreSent) {
  add_site("s1", "Blog", std::nullopt);  // https://secret-host.example
  const char* previous = std::getenv("HOME");
  std::string saved_home = previous ? previous : "";
  // HOME is set so the home prefix in log lines can be replaced, and restored straight after the
  // call, before any ASSERT can return.
  ASSERT_EQ(::setenv("HOME", "/home/tester", 1), 0);
  testing::LogCapture capture;
  // As the crawl and the store log them.
  logging::info("tavrin::commands::crawler", "Crawling site https://secret-host.example/ (posts)");
  logging::warn("tavrin::wordpress::client", "Could not resolve host: secret-host.example");
  logging::info("tavrin::vector::store", "Opening Corvane at path: /home/tester/.local/share/com.tavrin.app/vectors");
  // Shares "/home/tester" as a prefix but not as a whole path component, so it must stay as it is.
  logging::info("tavrin::test", "/home/testers/other stays");
  serve(200, R"({"success": true})");
  auto result = send_diagnostic_logs(*db_, app_, server_.base_url());
  if (previous) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
  ASSERT_TRUE(result.has_value()) << result.error();

  auto logs = sent_payload()["logs"];
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0]["message"], "Crawling site [site]/ (posts)");
  EXPECT_EQ(logs[1]["message"], "Could not resolve host: [site]");
  EXPECT_EQ(logs[2]["message"], "Opening Corvane at path: ~/.local/share/com.tavrin.app/vectors");
  EXPECT_EQ(logs[3]["message"], "/home/testers/other stays");
  EXPECT_EQ(server_.requests()[0].body.find("secret-host"), std::string::npos);
}

TEST(LogRedaction, ReplacesWholeAddressesAndPathComponentsOnly) {
  // The home is given with a trailing slash, yet "/home/al" alone is still replaced, so the slash
  // is not part of the match.
  LogRedaction redaction({"https://blog.example:8443/wp/", "http://127.0.0.1"}, "/home/al/");
  struct Case {
    std::string message;
    std::string expected;
  };
  for (const auto& c : {
           // Full URLs, host:port, bare hosts and IPs all become [site]; the home is replaced only
           // where it starts a path and ends at a separator or punctuation, so "/home/alice" and
           // "/srv/home/al/y" stay.
           Case{"GET https://blog.example:8443/wp/wp-json/wp/v2/posts", "GET [site]/wp-json/wp/v2/posts"},
           Case{"connect blog.example:8443 failed; blog.example down", "connect [site] failed; [site] down"},
           Case{"http://127.0.0.1/x and 127.0.0.1", "[site]/x and [site]"},
           Case{"/home/al", "~"},
           Case{"file /home/al/x.db, dir /home/al.", "file ~/x.db, dir ~."},
           Case{"/home/alice/x /srv/home/al/y", "/home/alice/x /srv/home/al/y"},
           Case{"nothing to hide", "nothing to hide"},
       }) {
    EXPECT_EQ(redaction.apply(c.message), c.expected) << c.message;
  }
  // A home of "/" would match every absolute path, so it is not used for replacement.
  EXPECT_EQ(LogRedaction({}, "/").apply("/usr/lib"), "/usr/lib") << "a root home is ignored";
}

TEST_F(LogUploadTest, RegisteredAsACommand) {
  // The full registry has to contain the command so the app can invoke it by name.
  auto registry = build_command_registry();
  EXPECT_NE(registry.find("send_diagnostic_logs"), nullptr);
}

}  // namespace
}  // namespace tavrin::commands
