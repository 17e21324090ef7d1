// A site (or a security plugin, or a proxy in front of it) that quotes the request's
// credentials in its answer: no failure text and no log line of the WordPress client
// holds the application password, in clear or in the Basic token made from it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fake_wordpress.h"
#include "support/log_capture.h"
#include "wordpress/client.h"

namespace tavrin::wordpress {
namespace {

using testing::FakeFault;
using testing::FakeWordPress;

constexpr std::string_view kBasicToken = FakeWordPress::kDefaultBasicToken;

// One request of the client and the route that answers it.
struct Route {
  std::string name;
  std::string path;
  std::string label;  // how the failure text starts
  std::function<std::string(const WpClient&)> call;  // the call's error text
  // A 2xx answer whose body does not decode still succeeds (an update WordPress saved).
  bool undecodable_answer_succeeds = false;

  friend void PrintTo(const Route& r, std::ostream* out) { *out << r.name; }
};

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("(succeeded)") : result.error();
}

std::vector<Route> routes() {
  return {
      {"users_me", "/wp-json/wp/v2/users/me", "Authentication",
       [](const WpClient& c) { return error_of(c.validate_auth()); }},
      {"posts_list", "/wp-json/wp/v2/posts", "Fetching posts",
       [](const WpClient& c) { return error_of(c.get_posts_page(1, 100)); }},
      {"pages_list", "/wp-json/wp/v2/pages", "Fetching pages",
       [](const WpClient& c) { return error_of(c.get_pages_page(1, 100)); }},
      {"post_content", "/wp-json/wp/v2/posts/7", "Fetching post content",
       [](const WpClient& c) { return error_of(c.get_post_content(7)); }},
      {"editable_post_content", "/wp-json/wp/v2/posts/7", "Fetching post content",
       [](const WpClient& c) { return error_of(c.get_editable_post_content(7)); }},
      {"post_update", "/wp-json/wp/v2/posts/7", "Updating post",
       [](const WpClient& c) { return error_of(c.update_post_content(7, "<p>x</p>")); }, true},
      {"plugin_check", "/wp-json/tavrin/v1/check", "Checking Tavrin Helper plugin",
       [](const WpClient& c) { return error_of(c.check_tavrin_plugin()); }},
      {"builder_content", "/wp-json/tavrin/v1/posts/7/content", "Fetching builder content",
       [](const WpClient& c) { return error_of(c.get_builder_content(7)); }},
      {"insert_link", "/wp-json/tavrin/v1/posts/7/insert-link", "Inserting builder link",
       [](const WpClient& c) { return error_of(c.insert_builder_link(7, std::string("word"), std::string("https://x.test/t/"), 1)); }},
  };
}

class QuotedCredentials : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    wp_.add_post(7, "Seven", "<p>seven</p>");
    wp_.install_plugin();
  }

  WpClient client() const { return WpClient(wp_.base_url(), wp_.username(), wp_.password()); }

  void expect_no_credentials(const std::string& error, const testing::LogCapture& log) const {
    for (std::string_view secret : {std::string_view(wp_.password()), kBasicToken}) {
      EXPECT_EQ(error.find(secret), std::string::npos) << error;
      EXPECT_FALSE(log.mentions(secret)) << secret;
    }
  }

  FakeWordPress wp_;
};

TEST_P(QuotedCredentials, AnErrorStatusKeepsThemOutOfTheText) {
  const auto& route = GetParam();
  testing::LogCapture log;
  wp_.add_fault(route.path,
                FakeFault::answer(400, "refused " + wp_.password() + " sent as Basic " + std::string(kBasicToken),
                                  "text/plain"));
  auto error = route.call(client());
  EXPECT_EQ(error, route.label + " (400 Bad Request): refused [redacted] sent as Basic [redacted]");
  expect_no_credentials(error, log);
}

TEST_P(QuotedCredentials, AnAnswerThatDoesNotDecodeKeepsThemOutOfTheLog) {
  const auto& route = GetParam();
  testing::LogCapture log;
  // The parser's message quotes the unterminated text it stopped in.
  wp_.add_fault(route.path, FakeFault::answer(200, R"({"message": "refused )" + wp_.password()));
  auto error = route.call(client());
  EXPECT_EQ(error, route.undecodable_answer_succeeds ? "(succeeded)" : "error decoding response body");
  EXPECT_TRUE(log.mentions("Response body did not decode")) << "the decode failure was not logged";
  expect_no_credentials(error, log);
}

INSTANTIATE_TEST_SUITE_P(Routes, QuotedCredentials, ::testing::ValuesIn(routes()),
                         [](const auto& info) { return info.param.name; });

TEST(QuotedCredentials, TheEditContextFallbackKeepsThemOutToo) {
  FakeWordPress wp;
  wp.add_post(7, "Seven", "<p>seven</p>");
  testing::LogCapture log;
  wp.add_fault("/wp-json/wp/v2/posts/7", FakeFault::answer(403), "context=edit");
  wp.add_fault("/wp-json/wp/v2/posts/7", FakeFault::answer(418, "teapot for " + wp.password(), "text/plain"));
  auto content = WpClient(wp.base_url(), wp.username(), wp.password()).get_post_content(7);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error(), "Fetching post (418 I'm a teapot): teapot for [redacted]");
  EXPECT_FALSE(log.mentions(wp.password()));
}

}  // namespace
}  // namespace tavrin::wordpress
