// The WordPress test double and the real WordPress answer WpClient alike, on what the
// double claims to imitate: the paging headers, the 400 past the last page, the 401 for a
// wrong password and the raw content of the edit context. The same checks run against
// both, so the double cannot drift from what it stands for.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "support/fake_wordpress.h"
#include "support/real_wordpress.h"
#include "wordpress/client.h"

namespace tavrin::wordpress {
namespace {

// A site to check: where it answers, an administrator's credentials and its published
// posts (id and raw content).
struct Site {
  std::string url;
  std::string user;
  std::string password;
  std::map<std::int64_t, std::string> posts;
  std::shared_ptr<void> keep;  // what keeps the site alive
};

struct Kind {
  std::string name;
  std::function<tl::expected<Site, std::string>()> open;

  friend void PrintTo(const Kind& k, std::ostream* out) { *out << k.name; }
};

tl::expected<Site, std::string> double_site() {
  auto fake = std::make_shared<testing::FakeWordPress>();
  fake->add_posts(1, 122);
  Site site{fake->base_url(), fake->username(), fake->password(), {}, fake};
  for (std::int64_t id = 1; id <= 122; ++id) site.posts[id] = fake->post(id)->raw.value_or(fake->post(id)->html);
  return site;
}

tl::expected<Site, std::string> real_site() {
  auto real = testing::real_wordpress();
  if (!real) return tl::unexpected(real.error());
  Site site{real->url, real->user, real->app_password, {}, nullptr};
  for (const auto& item : real->posts) site.posts[item.id] = item.content;
  return site;
}

class DoubleMatchesReal : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    auto opened = GetParam().open();
    ASSERT_TRUE(opened) << opened.error();
    site_ = std::move(*opened);
    ASSERT_GT(site_.posts.size(), 100u) << "more posts than one list page holds";
  }

  WpClient client(const std::string& password) const { return WpClient(site_.url, site_.user, password); }

  Site site_;
};

TEST_P(DoubleMatchesReal, ListPagesCarryTheTotalsAndEndWithA400) {
  auto admin = client(site_.password);
  const auto count = static_cast<std::int64_t>(site_.posts.size());
  const std::int64_t pages = (count + 49) / 50;
  auto first = admin.get_posts_page(1, 50);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->items.size(), 50u);
  EXPECT_EQ(first->total, count);
  EXPECT_EQ(first->total_pages, pages);

  auto last = admin.get_posts_page(static_cast<std::uint32_t>(pages), 50);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(static_cast<std::int64_t>(last->items.size()), count - (pages - 1) * 50);

  auto past = admin.get_posts_page(static_cast<std::uint32_t>(pages + 1), 50);
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().starts_with("Fetching posts (400 Bad Request): ")) << past.error();
  EXPECT_NE(past.error().find(R"("code":"rest_post_invalid_page_number")"), std::string::npos) << past.error();

  std::vector<std::int64_t> totals;
  auto all = admin.get_all_posts([&](std::uint32_t, std::int64_t total) { totals.push_back(total); });
  ASSERT_TRUE(all) << all.error();
  std::set<std::int64_t> ids;
  for (const auto& post : *all) ids.insert(post.id);
  EXPECT_EQ(ids.size(), site_.posts.size());
  EXPECT_EQ(*ids.begin(), site_.posts.begin()->first);
  EXPECT_EQ(*ids.rbegin(), site_.posts.rbegin()->first);
  EXPECT_EQ(totals, (std::vector<std::int64_t>{2, 2}));
}

TEST_P(DoubleMatchesReal, AWrongPasswordIs401AndTheEditContextGivesTheRawContent) {
  auto wrong = client("xxxx xxxx xxxx xxxx xxxx xxxx").validate_auth();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Authentication: Authentication failed. Check your username and Application Password.");

  auto admin = client(site_.password);
  ASSERT_TRUE(admin.validate_auth());
  const auto& [id, raw] = *site_.posts.rbegin();
  auto content = admin.get_post_content(id);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(*content, raw);
  auto missing = admin.get_post_content(999999);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Fetching post content: REST API not found.")) << missing.error();
}

INSTANTIATE_TEST_SUITE_P(Sites, DoubleMatchesReal,
                         ::testing::Values(Kind{"test_double", double_site}, Kind{"real_wordpress", real_site}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin::wordpress
