// A WordPress site that quotes the request's credentials in its error answers (a security
// plugin or a proxy echoing the Authorization header, say): adding the site, the crawl
// (its result, its job row and its warnings) and the plugin probe keep the application
// password out of every error text, log line and database file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/command_fixture.h"
#include "support/log_capture.h"

namespace tavrin::commands {
namespace {

using tavrin::testing::FakeFault;
using tavrin::testing::FakeWordPress;
using tavrin::testing::LogCapture;

constexpr std::string_view kBasicToken = FakeWordPress::kDefaultBasicToken;

class CredentialsTest : public testing::CommandTest {
 protected:
  // An answer that quotes both forms of the credentials.
  FakeFault quoting(int status) const { return wp_.quoting_credentials(status); }

  static constexpr std::string_view kQuoted = FakeWordPress::kQuotedCredentialsRedacted;

  // Neither form in the text, the log or any byte of the database files.
  void expect_nowhere(const std::string& text) {
    for (std::string_view secret : {std::string_view(wp_.password()), kBasicToken}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
      EXPECT_FALSE(log_.mentions(secret)) << secret;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
      }
    }
  }

  std::string job_error(const std::string& site_id) {
    auto locked = db_->conn();
    auto error = (*locked)->query_optional(
        "SELECT error FROM jobs WHERE site_id = ?1", [](storage::db::RowReader& r) { return r.opt_text(0); },
        site_id);
    EXPECT_TRUE(error && *error && **error) << "no failed job row";
    return error && *error && **error ? ***error : std::string();
  }

  FakeWordPress wp_;
  LogCapture log_;
};

TEST_F(CredentialsTest, AddingASiteWhoseLoginAnswerQuotesThem) {
  wp_.add_fault("/wp-json/wp/v2/users/me", quoting(400));
  auto added = invoke("add_site", {{"request",
                                    {{"name", "Quoting"},
                                     {"url", wp_.base_url()},
                                     {"username", wp_.username()},
                                     {"app_password", wp_.password()}}}});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Connection failed: Authentication (400 Bad Request): " + std::string(kQuoted));
  expect_nowhere(added.error());
}

TEST_F(CredentialsTest, ACrawlWhoseListAnswerQuotesThemFailsWithoutThem) {
  auto site_id = add_site(wp_);
  wp_.add_posts(1, 3);
  wp_.add_fault("/wp-json/wp/v2/posts", quoting(400));
  auto crawled = invoke("crawl_site", {{"siteId", site_id}});
  ASSERT_FALSE(crawled);
  const std::string expected = "Failed to fetch posts: Fetching posts (400 Bad Request): " + std::string(kQuoted);
  EXPECT_EQ(crawled.error(), expected);
  EXPECT_EQ(job_error(site_id), expected);
  expect_nowhere(crawled.error());
}

TEST_F(CredentialsTest, PluginAnswersThatQuoteThemAreLoggedWithoutThem) {
  auto site_id = add_site(wp_);
  wp_.add_post(1, "Blank", "");
  wp_.install_plugin();
  wp_.add_fault("/wp-json/tavrin/v1/posts/1/content", quoting(418));
  auto crawled = invoke("crawl_site", {{"siteId", site_id}});
  ASSERT_TRUE(crawled) << crawled.error();
  EXPECT_TRUE(log_.contains("Plugin content fetch failed for post 1: Fetching builder content (418 I'm a teapot): " +
                            std::string(kQuoted)));

  wp_.add_fault("/wp-json/tavrin/v1/check", quoting(400));
  crawled = invoke("crawl_site", {{"siteId", site_id}});
  ASSERT_TRUE(crawled) << crawled.error();
  EXPECT_TRUE(log_.contains("Plugin check failed (treating as not installed): Checking Tavrin Helper plugin (400 Bad "
                            "Request): " +
                            std::string(kQuoted)));

  auto status = invoke("get_plugin_status", {{"siteId", site_id}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(log_.contains("Plugin probe failed for Test site: Checking Tavrin Helper plugin (400 Bad Request): " +
                            std::string(kQuoted) + " - falling back to cache"));
  expect_nowhere(json::dump(*status));
}

}  // namespace
}  // namespace tavrin::commands
