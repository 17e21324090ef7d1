#include "shell/url_policy.h"

#include <gtest/gtest.h>

namespace tavrin::shell {
namespace {

TEST(UrlPolicy, AppUrisAreTheOwnSchemeAndHostOnly) {
  struct Case {
    std::string_view uri;
    bool app;
  };
  // Matching ignores case in the scheme and host. The authority must be exactly app: a longer
  // host, a user part before @, a port, or a single slash after the scheme all fail.
  const Case cases[] = {
      {"tavrin://app/index.html", true},
      {"tavrin://app/", true},
      {"tavrin://app", true},
      {"tavrin://app?x=1", true},
      {"TAVRIN://APP/assets/x.js", true},
      {"tavrin://app.evil.example/", false},
      {"tavrin://app@evil.example/", false},
      {"tavrin://app:8080/", false},
      {"tavrin://apps/", false},
      {"tavrin:/app/", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
}

TEST(UrlPolicy, AppPathDropsQueryAndFragment) {
  EXPECT_EQ(app_uri_path("tavrin://app/index.html?x=1#top"), "/index.html");
  EXPECT_EQ(app_uri_path("tavrin://app/assets/a.js#frag"), "/assets/a.js");
  // With no path, or only a query, the path is the root "/"; an address of another origin gives no
  // path at all.
  EXPECT_EQ(app_uri_path("tavrin://app"), "/");
  EXPECT_EQ(app_uri_path("tavrin://app?x"), "/");
  EXPECT_EQ(app_uri_path("https://app/index.html"), std::nullopt);
}

TEST(UrlPolicy, OnlyWebMailAndTelephoneLinksLeaveTheApplication) {
  struct Case {
    std::string_view uri;
    bool external;
  };
  // Only http, https, mailto and tel leave the application. Text that has no scheme of its own
  // stays inside: scheme-relative, bare host or space-prefixed.
  const Case cases[] = {
      {"https://example.com/docs", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+123456", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"tavrin://app/index.html", false},
      {"ftp://example.com", false},
      {"smb://host/share", false},
      {"//example.com/path", false},
      {"example.com", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_external_uri(c.uri), c.external) << c.uri;
}

TEST(UrlPolicy, SchemeIsLowerCasedAndMustBeWellFormed) {
  EXPECT_EQ(uri_scheme("HTTPS://x"), "https");
  EXPECT_EQ(uri_scheme("web+app:x"), "web+app");
  // A scheme must be non-empty and start with a letter, as the first two rejected cases show; "+"
  // is allowed later on, as in web+app.
  EXPECT_EQ(uri_scheme("1http://x"), std::nullopt);
  EXPECT_EQ(uri_scheme(":x"), std::nullopt);
  EXPECT_EQ(uri_scheme("no scheme"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::shell
