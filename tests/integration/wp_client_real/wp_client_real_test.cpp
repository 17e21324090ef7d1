// WpClient against a real WordPress: credentials, paging over more than one list page,
// edit-context reads with the 403 fallback, and updates of a post and a page that are put
// back afterwards (and checked to be).
#include <gtest/gtest.h>

#include <set>

#include "support/log_capture.h"
#include "support/real_wordpress.h"
#include "wordpress/client.h"

namespace tavrin::wordpress {
namespace {

class WpClientRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = testing::real_wordpress();
    ASSERT_TRUE(found) << found.error();
    wp_ = std::move(*found);
  }

  // The administrator's URL ends in "/" and the reader's does not, so these tests pass only if the
  // client accepts both forms of base URL.
  WpClient admin() const { return WpClient(wp_.url + "/", wp_.user, wp_.app_password); }
  WpClient reader() const { return WpClient(wp_.url, wp_.reader_user, wp_.reader_app_password); }

  testing::RealWordPress wp_;
};

TEST_F(WpClientRealTest, CredentialsAreCheckedByUsersMe) {
  auto user = admin().validate_auth();
  ASSERT_TRUE(user) << user.error();
  EXPECT_FALSE(user->name.empty());
  EXPECT_GT(user->id, 0);

  auto wrong = WpClient(wp_.url, wp_.user, "xxxx xxxx xxxx xxxx xxxx xxxx").validate_auth();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Authentication: Authentication failed. Check your username and Application Password.");
}

TEST_F(WpClientRealTest, PagingReadsEveryPublishedPostAndPage) {
  // More than 100 posts guarantees that reading them all needs more than one list page.
  ASSERT_GT(wp_.posts.size(), 100u) << "the fixture's posts must fill more than one list page";
  std::vector<std::int64_t> totals;
  auto posts = admin().get_all_posts([&](std::uint32_t, std::int64_t total) { totals.push_back(total); });
  ASSERT_TRUE(posts) << posts.error();
  std::set<std::int64_t> expected_posts, seen_posts;
  for (const auto& item : wp_.posts) expected_posts.insert(item.id);
  for (const auto& post : *posts) {
    seen_posts.insert(post.id);
    EXPECT_EQ(post.type, "post");
    EXPECT_FALSE(post.modified_gmt.empty());
  }
  EXPECT_EQ(seen_posts, expected_posts);
  // The set comparison alone would hide a post returned twice, while this count would not.
  EXPECT_EQ(posts->size(), wp_.posts.size()) << "no post read twice";
  // The progress callback must run once per list page, and both calls report a total of 2.
  EXPECT_EQ(totals, (std::vector<std::int64_t>{2, 2})) << "two list pages, each read once";

  auto pages = admin().get_all_pages({});
  ASSERT_TRUE(pages) << pages.error();
  std::set<std::int64_t> expected_pages, seen_pages;
  for (const auto& item : wp_.pages) expected_pages.insert(item.id);
  for (const auto& page : *pages) seen_pages.insert(page.id);
  EXPECT_EQ(seen_pages, expected_pages);
  // Links are matched to the fixture by id, since the two lists need not share an order.
  for (const auto& page : *pages) {
    for (const auto& item : wp_.pages) {
      if (item.id == page.id) {
        EXPECT_EQ(page.link, item.link);
      }
    }
  }
}

// The administrator gets the raw content. The reader is refused context=edit, falls back to other
// non-empty content, and logs the refusal.
TEST_F(WpClientRealTest, EditContextGivesRawContentAndFallsBackForAReader) {
  ASSERT_FALSE(wp_.posts.empty());
  const auto& item = wp_.posts.front();
  auto raw = admin().get_post_content(item.id);
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(*raw, item.content);

  testing::LogCapture logs;
  auto rendered = reader().get_post_content(item.id);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_FALSE(rendered->empty());
  EXPECT_TRUE(logs.mentions("context=edit forbidden for post " + std::to_string(item.id)));

  // No post with id 999999 is expected on the site.
  auto missing = admin().get_post_content(999999);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Fetching post content: REST API not found.")) << missing.error();
}

// WordPress names the unfiltered-HTML action only when asked for "_links", and only for a
// user who may save unfiltered HTML: the administrator, not an author on their own post.
TEST_F(WpClientRealTest, EditableContentTellsWhoMaySaveUnfilteredHtml) {
  // Only the administrator's answer marks unfiltered HTML as allowed. The author can read their
  // own post's raw content but gets the flag unset.
  const auto& mine = wp_.posts.back();  // the author's post
  const auto& other = wp_.posts.front();
  WpClient author(wp_.url, wp_.author_user, wp_.author_app_password);

  auto as_admin = admin().get_editable_post_content(mine.id);
  ASSERT_TRUE(as_admin) << as_admin.error();
  EXPECT_EQ(as_admin->raw, mine.content);
  EXPECT_TRUE(as_admin->unfiltered_html);
  auto page = admin().get_editable_page_content(wp_.pages.front().id);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->raw, wp_.pages.front().content);
  EXPECT_TRUE(page->unfiltered_html);

  auto as_author = author.get_editable_post_content(mine.id);
  ASSERT_TRUE(as_author) << as_author.error();
  EXPECT_EQ(as_author->raw, mine.content);
  EXPECT_FALSE(as_author->unfiltered_html);

  // Both the author and the reader must get the same 403 message for a post that is not theirs.
  for (const auto& [who, client] : {std::pair{"author", author}, std::pair{"reader", reader()}}) {
    auto refused = client.get_editable_post_content(other.id);
    ASSERT_FALSE(refused) << who;
    EXPECT_EQ(refused.error(),
              "Fetching post content (edit context): WordPress refused the post's editable content (403 Forbidden): "
              "this user may not edit it, or a security plugin blocks the request")
        << who;
  }
}

// Writes `item` back as the fixture has it when it goes out of scope, then checks that the
// site holds exactly that again: a test that changes the site leaves it as it found it.
class Restore {
 public:
  Restore(WpClient client, testing::WpFixtureItem item) : client_(std::move(client)), item_(std::move(item)) {}
  // Failures are recorded without returning, so the read-back still runs after a failed write, and
  // a page is written and read through the page methods.
  ~Restore() {
    bool page = item_.type == "page";
    auto put_back =
        page ? client_.update_page_content(item_.id, item_.content) : client_.update_post_content(item_.id, item_.content);
    EXPECT_TRUE(put_back) << "restoring " << item_.id << ": " << put_back.error();
    auto now = page ? client_.get_page_content(item_.id) : client_.get_post_content(item_.id);
    if (!now) {
      ADD_FAILURE() << "reading " << item_.id << " back: " << now.error();
    } else {
      EXPECT_EQ(*now, item_.content) << item_.type << " " << item_.id << " was not put back";
    }
  }
  // Copying is deleted so each item is put back by exactly one destructor.
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  WpClient client_;
  testing::WpFixtureItem item_;
};

TEST_F(WpClientRealTest, UpdatesWriteTheContentAndArePutBack) {
  ASSERT_FALSE(wp_.pages.empty());
  ASSERT_FALSE(wp_.posts.empty());
  auto client = admin();
  // (Not the last post: it is the author's, which the apply tests need as it is.)
  for (const auto& item : {wp_.posts.front(), wp_.pages.front()}) {
    SCOPED_TRACE(item.type + " " + std::to_string(item.id));
    // Declared before any change, so the item is put back even when an ASSERT below ends the test
    // early.
    Restore restore(client, item);
    bool page = item.type == "page";
    std::string changed = item.content + "\n<!-- wp:paragraph -->\n<p>Appended by the client test.</p>\n"
                                         "<!-- /wp:paragraph -->";
    auto updated = page ? client.update_page_content(item.id, changed) : client.update_post_content(item.id, changed);
    ASSERT_TRUE(updated) << updated.error();
    // The update's result holds an item that may be absent. It must be present and carry the same
    // id, with the appended text in its rendered content.
    ASSERT_TRUE(*updated) << "the answer names the item written";
    EXPECT_EQ((*updated)->id, item.id);
    EXPECT_NE((*updated)->content.rendered.find("Appended by the client test."), std::string::npos);
    auto read_back = page ? client.get_page_content(item.id) : client.get_post_content(item.id);
    ASSERT_TRUE(read_back) << read_back.error();
    // The read-back compares the raw content, which keeps the block comments that the rendered
    // form drops.
    EXPECT_EQ(*read_back, changed) << "the raw content, block comments included";

    // The reader's write must fail, and its error prefix names a page or a post according to the
    // method called.
    auto forbidden = page ? reader().update_page_content(item.id, "x") : reader().update_post_content(item.id, "x");
    ASSERT_FALSE(forbidden);
    EXPECT_TRUE(forbidden.error().starts_with(page ? "Updating page" : "Updating post")) << forbidden.error();
  }
}

}  // namespace
}  // namespace tavrin::wordpress
