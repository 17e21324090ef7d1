// apply_opportunity and apply_opportunities_batch against a real WordPress, through
// tavrin-cli: a site added with a real application password (kept in the test keyring)
// and crawled, opportunities stored in the database the tool uses, the changed posts read
// back in the edit context. Every post a test changes is put back afterwards, and the
// restore is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>

#include "json/json.h"
#include "storage/db/database.h"
#include "support/cli.h"
#include "support/real_wordpress.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"
#include "utils/uuid.h"
#include "wordpress/client.h"

namespace tavrin {
namespace {

using testing::WpFixtureItem;

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// `text` with its only occurrence of `keyword` wrapped in a link to `url`, built without
// the link inserter.
std::string linked(const std::string& text, const std::string& keyword, const std::string& url) {
  EXPECT_EQ(count_of(text, keyword), 1u) << keyword;
  std::string result = text;
  auto at = result.find(keyword);
  if (at != std::string::npos) result.replace(at, keyword.size(), "<a href=\"" + url + "\">" + keyword + "</a>");
  return result;
}

class ApplyRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = testing::real_wordpress();
    ASSERT_TRUE(found) << found.error();
    wp_ = std::move(*found);
    ASSERT_FALSE(wp_.posts.empty());
    auto keyring = testing::TestKeyring::claim();
    ASSERT_TRUE(keyring) << keyring.error();
    keyring_.emplace(std::move(*keyring));
  }

  void TearDown() override {
    auto client = admin();
    for (const auto& [id, original] : touched_) {
      auto restored = client.update_post_content(id, original);
      EXPECT_TRUE(restored) << "restoring post " << id << ": " << restored.error();
      EXPECT_EQ(raw(id), original) << "post " << id << " was not put back";
    }
    for (const auto& site : sites_) cli("delete_site", {{"id", site}});
  }

  json::Json cli(const std::string& command, const json::Json& args) {
    return testing::run_cli(home_ / "data", command, args);
  }

  // Adds the site with these credentials and crawls it; the site's id.
  std::string add_and_crawl(const std::string& user, const std::string& password) {
    auto site = cli("add_site", {{"request",
                                  {{"name", "Real WordPress " + user},
                                   {"url", wp_.url},
                                   {"username", user},
                                   {"app_password", password}}}});
    EXPECT_TRUE(site.is_object()) << site.dump();
    std::string id = site.value("id", "");
    sites_.push_back(id);
    auto crawled = cli("crawl_site", {{"siteId", id}});
    EXPECT_EQ(crawled.value("posts_crawled", 0u), wp_.posts.size()) << crawled.dump();
    return id;
  }

  std::unique_ptr<storage::db::Database> database() {
    auto db = storage::db::Database::open(home_ / "data" / "com.tavrin.app" / "tavrin.db");
    EXPECT_TRUE(db) << db.error().message;
    return db ? std::move(*db) : nullptr;
  }

  // Stores a pending opportunity of `site`; its id.
  std::string opportunity(const std::string& site, const WpFixtureItem& source, const WpFixtureItem& target,
                          const std::string& keyword) {
    storage::models::Opportunity o;
    o.id = utils::new_uuid_v4();
    o.site_id = site;
    o.source_post_id = source.id;
    o.target_post_id = target.id;
    o.keyword = keyword;
    o.score = 0.9;
    o.status = "pending";
    o.created_at = "2026-01-01T00:00:00+00:00";
    auto db = database();
    EXPECT_TRUE(db && db->create_opportunity(o));
    return o.id;
  }

  std::string status_of(const std::string& id) {
    auto db = database();
    auto found = db ? db->get_opportunity(id) : storage::db::DbResult<std::optional<storage::models::Opportunity>>();
    return found && *found ? (*found)->status : "(missing)";
  }

  std::string stored_title(const std::string& site, std::int64_t id) {
    auto db = database();
    auto post = db->get_post(site, id);
    return post && *post ? (*post)->title : "(missing)";
  }

  json::Json apply(const std::string& id) { return cli("apply_opportunity", {{"opportunityId", id}}); }

  wordpress::WpClient admin() const { return wordpress::WpClient(wp_.url, wp_.user, wp_.app_password); }

  // The post's raw content, read in the edit context.
  std::string raw(std::int64_t id) {
    auto content = admin().get_post_content(id);
    EXPECT_TRUE(content) << content.error();
    return content.value_or("(unreadable)");
  }

  // Notes the post's content before a test may change it, so that TearDown puts it back.
  void will_change(const WpFixtureItem& item) { touched_.try_emplace(item.id, raw(item.id)); }

  // The published post titled `title` (the fixture's topic posts; the short notes are not
  // used here).
  const WpFixtureItem& post(std::string_view title) const {
    auto found = std::find_if(wp_.posts.begin(), wp_.posts.end(), [&](const auto& p) { return p.title == title; });
    if (found == wp_.posts.end()) throw std::out_of_range("no fixture post titled " + std::string(title));
    return *found;
  }
  const WpFixtureItem& author_post() const { return wp_.posts.back(); }

  testing::RealWordPress wp_;
  testing::TempDir home_;
  std::optional<testing::TestKeyring> keyring_;
  std::vector<std::string> sites_;
  std::map<std::int64_t, std::string> touched_;
};

TEST_F(ApplyRealTest, AnApplyWritesExactlyOneLinkAndNothingElseAndIsNotRepeated) {
  auto site = add_and_crawl(wp_.user, wp_.app_password);
  const auto& source = post("Growing Tomatoes Indoors");
  const auto& target = post("Choosing the Right Soil Mix");
  will_change(source);
  std::string before = raw(source.id);
  auto id = opportunity(site, source, target, "windowsill");

  auto result = apply(id);
  EXPECT_EQ(result.value("success", false), true) << result.dump();
  EXPECT_EQ(result.value("message", ""), "Link applied successfully");
  std::string after = raw(source.id);
  EXPECT_EQ(after, linked(before, "windowsill", target.link));
  EXPECT_EQ(count_of(after, "<a "), count_of(before, "<a ") + 1);
  EXPECT_EQ(status_of(id), "applied");

  auto again = apply(id);
  EXPECT_EQ(again.value("success", true), false);
  EXPECT_EQ(again.value("message", ""), "Opportunity already applied");
  EXPECT_EQ(again["applied_at"], result["applied_at"]);
  EXPECT_EQ(raw(source.id), after);
}

TEST_F(ApplyRealTest, ABatchLandsEveryLinkAlsoWhenTwoShareASourcePost) {
  auto site = add_and_crawl(wp_.user, wp_.app_password);
  const auto& composting = post("A Beginner's Guide to Composting");
  const auto& watering = post("Watering Schedules That Work");
  will_change(composting);
  will_change(watering);
  std::string composting_before = raw(composting.id);
  std::string watering_before = raw(watering.id);
  std::vector<std::string> ids{opportunity(site, composting, post("Mulching for Healthy Beds"), "kitchen scraps"),
                               opportunity(site, watering, post("Natural Pest Control Methods"), "fungus"),
                               opportunity(site, composting, post("Raised Bed Garden Design"), "turn the heap")};

  auto result = cli("apply_opportunities_batch", {{"opportunityIds", ids}});
  EXPECT_EQ(result.value("total", 0), 3) << result.dump();
  EXPECT_EQ(result.value("succeeded", 0), 3) << result.dump();
  EXPECT_EQ(result.value("failed", 3), 0);
  EXPECT_EQ(raw(composting.id),
            linked(linked(composting_before, "kitchen scraps", post("Mulching for Healthy Beds").link), "turn the heap", post("Raised Bed Garden Design").link));
  EXPECT_EQ(raw(watering.id), linked(watering_before, "fungus", post("Natural Pest Control Methods").link));
  for (const auto& id : ids) EXPECT_EQ(status_of(id), "applied");
}

// A subscriber may read published posts but not their editable content: nothing is
// written, and the batch reports why.
TEST_F(ApplyRealTest, ASubscribersPasswordChangesNothing) {
  auto site = add_and_crawl(wp_.reader_user, wp_.reader_app_password);
  const auto& source = post("Growing Tomatoes Indoors");
  std::string before = raw(source.id);
  auto id = opportunity(site, source, post("Choosing the Right Soil Mix"), "windowsill");

  auto error = testing::run_cli_error(home_ / "data", "apply_opportunity", {{"opportunityId", id}});
  EXPECT_EQ(error,
            "Failed to fetch current content: Fetching post content (edit context): WordPress refused the post's "
            "editable content (403 Forbidden): this user may not edit it, or a security plugin blocks the request");
  auto batch = cli("apply_opportunities_batch", {{"opportunityIds", {id}}});
  EXPECT_EQ(batch.value("failed", 0), 1);
  EXPECT_EQ(batch["results"][0].value("message", ""), error);
  EXPECT_EQ(raw(source.id), before);
  EXPECT_EQ(status_of(id), "pending");
}

TEST_F(ApplyRealTest, AKeywordEditedAwayInWordPressWritesNothing) {
  auto site = add_and_crawl(wp_.user, wp_.app_password);
  const auto& source = post("Companion Planting Basics");
  will_change(source);
  std::string edited = raw(source.id);
  auto at = edited.find("aphids");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 6, "pests");
  ASSERT_TRUE(admin().update_post_content(source.id, edited));
  auto id = opportunity(site, source, post("Harvesting and Storing Herbs"), "aphids");

  auto result = apply(id);
  EXPECT_EQ(result.value("success", true), false) << result.dump();
  EXPECT_EQ(result.value("message", ""), "Failed to insert link: Keyword 'aphids' not found in content");
  EXPECT_EQ(raw(source.id), edited);
  EXPECT_EQ(status_of(id), "pending");
}

// Every post links to the next one; an opportunity to that post again writes nothing.
TEST_F(ApplyRealTest, APostThatAlreadyLinksToTheTargetIsLeftAlone) {
  auto site = add_and_crawl(wp_.user, wp_.app_password);
  const auto& source = post("Growing Tomatoes Indoors");
  const auto& next = post("Tools & Equipment for Beginners");
  ASSERT_FALSE(source.links.empty());
  ASSERT_EQ(source.links.front().url, next.link);
  std::string before = raw(source.id);
  auto id = opportunity(site, source, next, "windowsill");

  auto result = apply(id);
  EXPECT_EQ(result.value("success", true), false) << result.dump();
  EXPECT_EQ(result.value("message", ""), "The post already links to " + stored_title(site, next.id));
  EXPECT_EQ(raw(source.id), before);
  EXPECT_EQ(status_of(id), "pending");
}

// An author may edit their own post but not save unfiltered HTML: WordPress would strip
// the post's iframe on save, so the apply writes nothing.
TEST_F(ApplyRealTest, AnAuthorsPostKeepsItsIframe) {
  const auto& source = author_post();
  ASSERT_NE(source.content.find("<iframe"), std::string::npos);
  auto site = add_and_crawl(wp_.author_user, wp_.author_app_password);
  std::string before = raw(source.id);
  auto id = opportunity(site, source, post("Starting Seeds in Winter"), "sowing");

  auto result = apply(id);
  EXPECT_EQ(result.value("success", true), false) << result.dump();
  EXPECT_EQ(result.value("message", ""), "WordPress would filter this post's HTML for this user; nothing was changed");
  EXPECT_EQ(raw(source.id), before);
  EXPECT_EQ(status_of(id), "pending");

  // What the apply avoided: the same content saved as the author loses its iframe.
  will_change(source);
  wordpress::WpClient author(wp_.url, wp_.author_user, wp_.author_app_password);
  ASSERT_TRUE(author.update_post_content(source.id, before));
  EXPECT_EQ(raw(source.id).find("<iframe"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
