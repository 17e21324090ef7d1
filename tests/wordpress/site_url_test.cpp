/*
 * Checks that check_site_url accepts only http or https URLs with a host, matching the scheme
 * case-insensitively, and refuses all else with one fixed message.
 */
#include "wordpress/site_url.h"

#include <gtest/gtest.h>

namespace tavrin::wordpress {
namespace {

TEST(CheckSiteUrl, OnlyHttpAndHttpsWithAHostPass) {
  for (std::string_view url : {"http://a", "https://example.com/blog/", "HTTPS://Example.com", "Http://x:8080"}) {
    EXPECT_TRUE(check_site_url(url)) << url;
  }
  // Refused cases include an empty host, a single slash, other schemes, no scheme, a
  // scheme-relative URL and leading whitespace.
  for (std::string_view url : {"", "http://", "https:/x", "ftp://x", "file:///etc/passwd", "example.com",
                               "//example.com", " https://example.com", "javascript:alert(1)"}) {
    auto refused = check_site_url(url);
    // ASSERT stops here, so error() is read only on a refused result.
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), "Validation error: The site URL must start with http:// or https://");
  }
}

}  // namespace
}  // namespace tavrin::wordpress
