// The real WordPress that scripts/with-test-services starts (scripts/services/wordpress.sh):
// where it answers, its three accounts and the fixture of the posts and pages it holds.
// A test that needs it asserts on `real_wordpress()`: without the service it fails, it
// never skips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace tavrin::testing {

// A link written into a fixture item's content; `rel` is empty when the link has none.
struct WpFixtureLink {
  std::string url;
  std::string text;
  std::string rel;
};

// A post or page as the service created it. `content` is the stored (raw) content;
// `title` is the raw title, before WordPress escapes it for "rendered".
struct WpFixtureItem {
  std::int64_t id = 0;
  std::string type;
  std::string status;
  std::string slug;
  std::string title;
  std::string link;
  std::string date_gmt;
  std::string content;
  std::vector<WpFixtureLink> links;
};

struct RealWordPress {
  std::string url;  // base URL, no trailing slash
  std::string user;  // an administrator
  std::string app_password;
  std::string reader_user;  // a subscriber: may read, may not edit
  std::string reader_app_password;
  std::string author_user;  // an author: edits only their own posts, may not save unfiltered HTML
  std::string author_app_password;
  std::vector<WpFixtureItem> posts;  // published, oldest first; the last is the author's
  std::vector<WpFixtureItem> pages;  // published
  std::vector<WpFixtureItem> drafts;  // never listed
};

// Reads the TAVRIN_WP_* environment and the fixture file; the error names what is missing
// or unreadable.
tl::expected<RealWordPress, std::string> real_wordpress();

}  // namespace tavrin::testing
