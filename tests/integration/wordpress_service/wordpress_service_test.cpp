// The real WordPress started by scripts/services/wordpress.sh answers the REST calls the
// crawler makes, with application passwords, and holds what its fixture says.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "json/json.h"
#include "support/real_wordpress.h"

namespace tavrin::testing {
namespace {

// One HTTP reply. When the request itself fails, `get` returns this as it is, with status 0 and a
// null body, so every status check in the tests fails as well.
struct Answer {
  int status = 0;
  json::Json body;
  httplib::Headers headers;
};

// A WordPress user name and application password, sent by `get` as HTTP basic auth.
struct Credentials {
  std::string user;
  std::string password;
};

class WordPressServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here stops the test before its body runs, so every test can rely on `wp_`
  // being filled in.
  void SetUp() override {
    auto found = real_wordpress();
    ASSERT_TRUE(found) << found.error();
    wp_ = std::move(*found);
  }

  // Makes a fresh client for each call, with 30-second connect and read timeouts. Credentials are
  // optional: nullopt sends no Authorization header, which the 401 cases rely on.
  Answer get(const std::string& path, const std::optional<Credentials>& credentials) const {
    httplib::Client client(wp_.url);
    client.set_connection_timeout(30);
    client.set_read_timeout(30);
    if (credentials) client.set_basic_auth(credentials->user.c_str(), credentials->password.c_str());
    auto result = client.Get(path.c_str());
    // A transport failure is recorded as a non-fatal failure rather than thrown, so one
    // unreachable call does not hide the other checks.
    if (!result) {
      ADD_FAILURE() << "GET " << path << " failed: " << httplib::to_string(result.error());
      return {};
    }
    // Error answers must be JSON too; otherwise the failure message shows the first 300 characters
    // of the body and the body stays null.
    auto body = json::parse(result->body);
    EXPECT_TRUE(body) << "GET " << path << " answered no JSON: " << result->body.substr(0, 300);
    return {result->status, body ? *body : json::Json(), result->headers};
  }

  Credentials admin() const { return {wp_.user, wp_.app_password}; }
  Credentials reader() const { return {wp_.reader_user, wp_.reader_app_password}; }

  // Gives -1 when the header is absent. The tests ask for both "X-WP-TotalPages" and
  // "x-wp-totalpages", so the lookup must match header names without regard to case.
  static std::int64_t header_number(const Answer& answer, const char* name) {
    auto found = answer.headers.find(name);
    return found == answer.headers.end() ? -1 : std::stoll(found->second);
  }

  // Every item of a listing, page after page, as id -> item.
  std::map<std::int64_t, json::Json> list_all(const std::string& collection, int per_page,
                                              std::int64_t& total_pages) const {
    std::map<std::int64_t, json::Json> items;
    // Starting at -1 makes the loop bound max(-1, 1) = 1, so page 1 is always fetched. After that
    // the header sets the real bound: for 120 items at 50 per page it reads 3, and pages 1 to 3
    // are fetched. A missing header leaves -1, and the loop stops after page 1.
    total_pages = -1;
    for (int page = 1; page <= std::max<std::int64_t>(total_pages, 1); ++page) {
      auto answer = get("/wp-json/wp/v2/" + collection + "?status=publish&per_page=" +
                            std::to_string(per_page) + "&page=" + std::to_string(page),
                        admin());
      EXPECT_EQ(answer.status, 200) << collection << " page " << page;
      if (answer.status != 200 || !answer.body.is_array()) break;
      total_pages = header_number(answer, "X-WP-TotalPages");
      // Items are keyed by id, so an item repeated across pages counts once and the map's size can
      // be compared with the fixture's count.
      for (const auto& item : answer.body) items[item.at("id").get<std::int64_t>()] = item;
    }
    return items;
  }

  RealWordPress wp_;
};

TEST_F(WordPressServiceTest, UsersMeAnswersTheAdministratorForItsApplicationPassword) {
  auto answer = get("/wp-json/wp/v2/users/me?context=edit", admin());
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  EXPECT_EQ(answer.body.value("username", ""), wp_.user);
  auto roles = answer.body.value("roles", json::Json::array());
  EXPECT_NE(std::find(roles.begin(), roles.end(), "administrator"), roles.end()) << roles.dump();
}

TEST_F(WordPressServiceTest, UsersMeRefusesMissingOrWrongCredentials) {
  struct Case {
    const char* what;
    std::optional<Credentials> credentials;
  };
  // Each case must get 401, including the administrator's name paired with the reader's valid
  // password: a password is only accepted for its own user.
  const Case cases[] = {
      {"no credentials", std::nullopt},
      {"a wrong application password", Credentials{wp_.user, "abcdABCD1234efghEFGH5678"}},
      {"another user's application password", Credentials{wp_.user, wp_.reader_app_password}},
      {"an unknown user", Credentials{"nobody", wp_.app_password}},
  };
  for (const auto& c : cases) {
    auto answer = get("/wp-json/wp/v2/users/me", c.credentials);
    EXPECT_EQ(answer.status, 401) << c.what << ": " << answer.body.dump();
  }
}

TEST_F(WordPressServiceTest, PostsArePagedByTheTotalPagesHeaderAndMatchTheFixture) {
  // With more than 100 posts, even the largest page size leaves a second page, so the paging tests
  // below really page.
  ASSERT_GT(wp_.posts.size(), 100u) << "the fixture must need more than one page of 100";
  auto first = get("/wp-json/wp/v2/posts?status=publish&per_page=50&page=1", admin());
  ASSERT_EQ(first.status, 200);
  ASSERT_TRUE(first.body.is_array());
  EXPECT_EQ(first.body.size(), 50u);
  // Rounds up: 120 posts at 50 per page gives (120 + 49) / 50 = 3 pages.
  auto expected_pages = static_cast<std::int64_t>((wp_.posts.size() + 49) / 50);
  EXPECT_EQ(header_number(first, "x-wp-totalpages"), expected_pages);
  EXPECT_EQ(header_number(first, "x-wp-total"), static_cast<std::int64_t>(wp_.posts.size()));

  std::int64_t total_pages = 0;
  auto listed = list_all("posts", 50, total_pages);
  EXPECT_EQ(total_pages, expected_pages);
  ASSERT_EQ(listed.size(), wp_.posts.size());
  for (const auto& post : wp_.posts) {
    auto found = listed.find(post.id);
    ASSERT_NE(found, listed.end()) << "post " << post.id << " (" << post.title << ") not listed";
    EXPECT_EQ(found->second.value("link", ""), post.link);
    EXPECT_EQ(found->second.value("slug", ""), post.slug);
    EXPECT_EQ(found->second.value("status", ""), "publish");
  }

  // Asking for one page past the last gives a 400 rather than an empty list, which is why the
  // listing follows the header and never probes.
  auto past_the_end = get("/wp-json/wp/v2/posts?per_page=50&page=" + std::to_string(expected_pages + 1), admin());
  EXPECT_EQ(past_the_end.status, 400) << past_the_end.body.dump();
}

TEST_F(WordPressServiceTest, PagesAreListedWithTheirPermalinks) {
  ASSERT_GE(wp_.pages.size(), 2u);
  std::int64_t total_pages = 0;
  auto listed = list_all("pages", 2, total_pages);
  // Rounds up the same way at 2 per page: 5 pages gives (5 + 1) / 2 = 3.
  EXPECT_EQ(total_pages, static_cast<std::int64_t>((wp_.pages.size() + 1) / 2));
  ASSERT_EQ(listed.size(), wp_.pages.size());
  for (const auto& page : wp_.pages) {
    auto found = listed.find(page.id);
    ASSERT_NE(found, listed.end()) << "page " << page.id << " (" << page.title << ") not listed";
    EXPECT_EQ(found->second.value("link", ""), page.link);
    EXPECT_EQ(found->second.value("type", ""), "page");
  }
}

TEST_F(WordPressServiceTest, RenderedContentHoldsEveryFixtureLink) {
  std::int64_t total_pages = 0;
  auto listed = list_all("posts", 100, total_pages);
  // Posts and pages are merged by id; `total_pages` is only an out-parameter here and its value is
  // not checked.
  auto pages = list_all("pages", 100, total_pages);
  listed.insert(pages.begin(), pages.end());
  std::size_t nofollow = 0;
  std::size_t outside = 0;
  for (const auto& item : wp_.posts) {
    ASSERT_TRUE(listed.count(item.id)) << item.id;
    auto rendered = listed[item.id]["content"].value("rendered", "");
    ASSERT_FALSE(item.links.empty()) << "post " << item.id << " links nowhere";
    for (const auto& link : item.links) {
      EXPECT_NE(rendered.find("href=\"" + link.url + "\""), std::string::npos) << item.id << " " << link.url;
      if (link.rel == "nofollow") {
        ++nofollow;
        EXPECT_NE(rendered.find("rel=\"nofollow\""), std::string::npos) << item.id;
      }
      // rfind(..., 0) tests for a prefix: a link counts as outside when it does not start with the
      // site's address followed by "/".
      if (link.url.rfind(wp_.url + "/", 0) != 0) ++outside;
    }
  }
  EXPECT_EQ(nofollow, 1u);
  EXPECT_GE(outside, 2u);
}

TEST_F(WordPressServiceTest, EditContextGivesTheRawContentToTheAdministratorOnly) {
  // Takes the first post and the first page of the fixture, so both lists must be non-empty. The
  // item's type plus "s" gives the REST collection, for example "posts" or "pages".
  for (const auto& item : {wp_.posts.front(), wp_.pages.front()}) {
    auto path = "/wp-json/wp/v2/" + item.type + "s/" + std::to_string(item.id) + "?context=edit&_fields=id,content";
    auto answer = get(path, admin());
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["content"].value("raw", ""), item.content);

    // Valid credentials without the right role get 403, while no credentials at all get 401.
    EXPECT_EQ(get(path, reader()).status, 403) << "a subscriber may not read the edit context";
    EXPECT_EQ(get(path, std::nullopt).status, 401);
  }
}

TEST_F(WordPressServiceTest, DraftsAreNeverListed) {
  ASSERT_FALSE(wp_.drafts.empty());
  std::set<std::int64_t> listed;
  // Both queries are read, with and without status=publish, two pages of 100 each. This covers the
  // fixture only while it has at most 200 published posts.
  for (const auto& query : {"?per_page=100", "?status=publish&per_page=100"}) {
    for (int page = 1; page <= 2; ++page) {
      auto answer = get("/wp-json/wp/v2/posts" + std::string(query) + "&page=" + std::to_string(page), admin());
      ASSERT_EQ(answer.status, 200);
      for (const auto& item : answer.body) listed.insert(item.at("id").get<std::int64_t>());
    }
  }
  EXPECT_EQ(listed.size(), wp_.posts.size());
  for (const auto& draft : wp_.drafts) {
    EXPECT_FALSE(listed.count(draft.id)) << "draft " << draft.id << " was listed";
    // It exists: the administrator reads it directly, a visitor does not.
    auto direct = "/wp-json/wp/v2/posts/" + std::to_string(draft.id);
    // The draft exists: the administrator reads it by id in the edit context, while a visitor gets
    // 401.
    EXPECT_EQ(get(direct + "?context=edit", admin()).body.value("status", ""), "draft");
    EXPECT_EQ(get(direct, std::nullopt).status, 401);
  }
}

}  // namespace
}  // namespace tavrin::testing
