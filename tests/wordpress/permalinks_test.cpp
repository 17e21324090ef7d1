#include "wordpress/permalinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::wordpress {
namespace {

TEST(UrlTarget, SchemeHostCaseWwwTrailingSlashAndFragmentDoNotMatter) {
  struct Case {
    std::string_view url;
    std::optional<std::string> host;
    std::string path;
  };
  for (const auto& c : std::vector<Case>{
           {"https://blog.example.com/a/b/", "blog.example.com", "/a/b"},
           {"http://BLOG.example.com/a/b", "blog.example.com", "/a/b"},
           {"HTTPS://www.blog.example.com/a/b///", "blog.example.com", "/a/b"},
           {"//WWW.blog.example.com/a/b#comments", "blog.example.com", "/a/b"},
           {"  https://blog.example.com/a/b/  ", "blog.example.com", "/a/b"},
           {"/a/b/", std::nullopt, "/a/b"},
           {"/", std::nullopt, ""},
           {"https://blog.example.com/A/b", "blog.example.com", "/A/b"},
           {"https://blog.example.com/?p=12", "blog.example.com", "?p=12"},
           {"https://blog.example.com?p=12#x", "blog.example.com", "?p=12"},
           {"https://blog.example.com/a/?x=1/", "blog.example.com", "/a?x=1/"},
           {"https://blog.example.com", "blog.example.com", ""},
           {"https://blog.example.com:8443/a", "blog.example.com:8443", "/a"},
           {"http://wwwx.example.com/a", "wwwx.example.com", "/a"},
       }) {
    auto target = url_target(c.url);
    ASSERT_TRUE(target) << c.url;
    EXPECT_EQ(target->host, c.host) << c.url;
    EXPECT_EQ(target->path, c.path) << c.url;
  }
  // A relative path without a leading slash, a bare query or fragment, a non-http scheme, an empty
  // host and blank text all give no target.
  for (std::string_view url : {"a/b", "?p=3", "mailto:me@blog.example.com", "#top", "https:///a", "", "  "}) {
    EXPECT_FALSE(url_target(url)) << url;
  }
}

// WordPress writes links with its own address setting: a site added as 127.0.0.1 whose
// permalinks say localhost, or a site added without "www." whose links carry it.
TEST(PermalinkIndex, ALinkOnAnyOfTheSitesHostsFindsItsPostByPath) {
  struct Site {
    std::string base_url;
    std::string permalink_root;         // where WordPress puts its permalinks
    std::vector<std::string> links;     // all to the post "hello-world"
  };
  for (const auto& site : std::vector<Site>{
           {"http://127.0.0.1:8080", "http://localhost:8080",
            {"http://localhost:8080/hello-world/", "http://127.0.0.1:8080/hello-world", "/hello-world/",
             "//localhost:8080/hello-world"}},
           {"https://example.com", "https://www.example.com",
            {"https://www.example.com/hello-world/", "http://example.com/hello-world", "/hello-world"}},
           {"https://www.example.com", "https://example.com",
            {"https://example.com/hello-world/", "https://WWW.Example.com/hello-world/#comments"}},
           {"http://127.0.0.1/blog", "http://localhost/blog",
            {"http://localhost/blog/hello-world/", "http://127.0.0.1/blog/hello-world", "/blog/hello-world"}},
       }) {
    // Each permalink is added under the address WordPress uses, which differs from base_url, yet
    // links on either host and root-relative links all find post 7.
    PermalinkIndex index(site.base_url);
    index.add(site.permalink_root + "/hello-world/", 7);
    index.add(site.permalink_root + "/?page_id=2", 2);
    for (const auto& link : site.links) EXPECT_EQ(index.find(link), 7) << site.base_url << " " << link;
    // Query-style permalinks match too, with the fragment ignored.
    EXPECT_EQ(index.find(site.permalink_root + "/?page_id=2#top"), 2) << site.base_url;
    EXPECT_TRUE(index.on_site(site.permalink_root + "/anything")) << site.base_url;
    EXPECT_TRUE(index.on_site(site.base_url + "/anything")) << site.base_url;
    // find accepts a root-relative link, but on_site needs an absolute address.
    EXPECT_FALSE(index.on_site("/hello-world")) << "root-relative is not an absolute address";
    EXPECT_FALSE(index.find("https://elsewhere.org/hello-world")) << site.base_url;
    EXPECT_FALSE(index.on_site("https://elsewhere.org/hello-world")) << site.base_url;
    EXPECT_FALSE(index.find(site.permalink_root + "/goodbye")) << site.base_url;
  }
}

// A later permalink that normalises to the same path does not replace the first one, and an
// unparsable permalink is skipped without affecting lookups.
TEST(PermalinkIndex, TheFirstPostOfAPathKeepsIt) {
  PermalinkIndex index("https://example.com");
  index.add("https://example.com/a/", 1);
  index.add("https://example.com/a", 2);
  index.add("not a url", 3);
  EXPECT_EQ(index.find("/a"), 1);
  EXPECT_FALSE(index.find("not a url"));
}

}  // namespace
}  // namespace tavrin::wordpress
