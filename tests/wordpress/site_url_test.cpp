#include "wordpress/site_url.h"

#include <gtest/gtest.h>

namespace tavrin::wordpress {
namespace {

TEST(CheckSiteUrl, OnlyHttpAndHttpsWithAHostPass) {
  for (std::string_view url : {"http://a", "https://example.com/blog/", "HTTPS://Example.com", "Http://x:8080"}) {
    EXPECT_TRUE(check_site_url(url)) << url;
  }
  for (std::string_view url : {"", "http://", "https:/x", "ftp://x", "file:///etc/passwd", "example.com",
                               "//example.com", " https://example.com", "javascript:alert(1)"}) {
    auto refused = check_site_url(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), "Validation error: The site URL must start with http:// or https://");
  }
}

TEST(PermalinkKey, SchemeHostCaseTrailingSlashAndFragmentDoNotMatter) {
  const std::string base = "https://Blog.Example.com/news";
  struct Case {
    std::string_view url;
    std::optional<std::string> key;
  };
  for (const auto& [url, key] : std::vector<Case>{
           {"https://blog.example.com/a/b/", "blog.example.com/a/b"},
           {"http://BLOG.example.com/a/b", "blog.example.com/a/b"},
           {"HTTPS://blog.example.com/a/b///", "blog.example.com/a/b"},
           {"//blog.example.com/a/b#comments", "blog.example.com/a/b"},
           {"  https://blog.example.com/a/b/  ", "blog.example.com/a/b"},
           {"/a/b/", "blog.example.com/a/b"},
           {"https://blog.example.com/A/b", "blog.example.com/A/b"},
           {"https://blog.example.com/?p=12", "blog.example.com?p=12"},
           {"https://blog.example.com?p=12#x", "blog.example.com?p=12"},
           {"https://blog.example.com/a/?x=1/", "blog.example.com/a?x=1/"},
           {"https://blog.example.com", "blog.example.com"},
           {"https://blog.example.com:8443/a", "blog.example.com:8443/a"},
           {"a/b", std::nullopt},
           {"?p=3", std::nullopt},
           {"mailto:me@blog.example.com", std::nullopt},
           {"#top", std::nullopt},
           {"https:///a", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(permalink_key(url, base), key) << url;
  }
  EXPECT_EQ(permalink_key("/a", "blog.example.com"), std::nullopt) << "a base URL without scheme has no host";
}

}  // namespace
}  // namespace tavrin::wordpress
