// crawl_site against a real WordPress, through tavrin-cli: add the site with the real
// application password (kept in the test keyring), crawl it, and compare what was stored
// with the fixture the service created. The crawl only reads, so the site stays unchanged;
// each test deletes its site again, which takes its password out of the keyring. The
// commands that carry the password run with every log line on, and none holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "json/json.h"
#include "storage/db/database.h"
#include "support/cli.h"
#include "support/real_wordpress.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace tavrin {
namespace {

// One link as compared between database and fixture: its URL, whether it counts as internal, and
// the id of the item it resolves to, if any.
struct StoredLink {
  std::string url;
  bool internal = false;
  std::optional<std::int64_t> target;
  // Ordering on all three fields lets both sides sort their lists the same way, so neither side's
  // row order matters.
  bool operator<(const StoredLink& other) const {
    return std::tie(url, internal, target) < std::tie(other.url, other.internal, other.target);
  }
  bool operator==(const StoredLink&) const = default;
};

// Printed form for gtest failure messages, such as {url, internal, 12} or {url, external, none}.
std::ostream& operator<<(std::ostream& out, const StoredLink& link) {
  return out << "{" << link.url << ", " << (link.internal ? "internal" : "external") << ", "
             << (link.target ? std::to_string(*link.target) : "none") << "}";
}

class CrawlRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = testing::real_wordpress();
    ASSERT_TRUE(found) << found.error();
    wp_ = std::move(*found);
    auto keyring = testing::TestKeyring::claim();
    ASSERT_TRUE(keyring) << keyring.error();
    keyring_.emplace(std::move(*keyring));

    std::string log;
    // The URL is given with a trailing slash; the base_url check below requires add_site to store
    // it without one.
    auto site = testing::run_cli_logged(home_ / "data", "add_site",
                                        {{"request",
                                          {{"name", "Real WordPress"},
                                           {"url", wp_.url + "/"},
                                           {"username", wp_.user},
                                           {"app_password", wp_.app_password}}}},
                                        &log);
    // This line shows logging was really on; without it, the password check could pass only
    // because nothing was logged.
    EXPECT_NE(log.find("Password stored for site"), std::string::npos) << "the log lines were on:\n" << log;
    EXPECT_EQ(log.find(wp_.app_password), std::string::npos) << "the password reached the log";
    ASSERT_TRUE(site.is_object());
    // site_id_ stays empty if an assert stops SetUp first, and TearDown then deletes nothing.
    site_id_ = site["id"];
    ASSERT_EQ(site["base_url"], wp_.url);
  }

  void TearDown() override {
    if (!site_id_.empty()) cli("delete_site", {{"id", site_id_}});
  }

  // Runs one command through tavrin-cli on this test's data directory; the parsed result.
  json::Json cli(const std::string& command, const json::Json& args, std::string* events = nullptr) {
    return testing::run_cli(home_ / "data", command, args, events);
  }

  // A crawl with every log line on: none of them holds the password.
  json::Json crawl(std::string* events = nullptr) {
    std::string err;
    auto result = testing::run_cli_logged(home_ / "data", "crawl_site", {{"siteId", site_id_}}, &err);
    // stderr is scanned before it is handed to the caller.
    EXPECT_EQ(err.find(wp_.app_password), std::string::npos) << "the password reached the log";
    if (events) *events = std::move(err);
    return result;
  }

  // The crawled links of every item, read from the database the tool wrote.
  std::map<std::int64_t, std::vector<StoredLink>> stored_links() {
    // The database path under the data directory, where the tool writes it.
    auto db = storage::db::Database::open(home_ / "data" / "com.tavrin.app" / "tavrin.db");
    EXPECT_TRUE(db) << db.error().message;
    std::map<std::int64_t, std::vector<StoredLink>> links;
    if (!db) return links;
    auto locked = (*db)->conn();
    auto rows = (*locked)->query_all(
        "SELECT source_post_id, target_url, is_internal, target_post_id, anchor_text FROM existing_links "
        "WHERE site_id = ?1",
        [](storage::db::RowReader& r) {
          // Every stored link must have anchor text (column 4), though anchor text takes no part
          // in the comparison.
          EXPECT_FALSE(r.text(4).empty());
          // target_post_id may be NULL and is read as an optional, so an unresolved link compares
          // equal to a fixture link with no target.
          return std::pair{r.i64(0), StoredLink{r.text(1), r.boolean(2), r.opt_i64(3)}};
        },
        site_id_);
    EXPECT_TRUE(rows) << rows.error().message;
    // A failed query gives an empty map, so the comparisons fail item by item instead of crashing.
    for (auto& [source, link] : rows.value_or(decltype(rows)::value_type())) links[source].push_back(link);
    for (auto& [source, list] : links) std::sort(list.begin(), list.end());
    return links;
  }

  // What the fixture says each published item links to, with the crawled item each
  // internal link must resolve to.
  std::map<std::int64_t, std::vector<StoredLink>> expected_links() const {
    std::map<std::string, std::int64_t> by_permalink;
    for (const auto* list : {&wp_.posts, &wp_.pages}) {
      // Posts and pages share one permalink map, so a link to a page resolves as well.
      for (const auto& item : *list) by_permalink[item.link] = item.id;
    }
    std::map<std::int64_t, std::vector<StoredLink>> links;
    for (const auto* list : {&wp_.posts, &wp_.pages}) {
      for (const auto& item : *list) {
        for (const auto& link : item.links) {
          // The trailing slash keeps a host that merely begins with the site URL from counting as
          // internal.
          bool internal = link.url.starts_with(wp_.url + "/");
          auto target = by_permalink.find(link.url);
          links[item.id].push_back(
              {link.url, internal,
               internal && target != by_permalink.end() ? std::optional(target->second) : std::nullopt});
        }
        std::sort(links[item.id].begin(), links[item.id].end());
      }
    }
    return links;
  }

  testing::RealWordPress wp_;
  testing::TempDir home_;
  std::optional<testing::TestKeyring> keyring_;
  std::string site_id_;
};

TEST_F(CrawlRealTest, StoresEveryPublishedItemWithItsLinksAndTheirTargets) {
  std::string events;
  auto result = crawl(&events);
  EXPECT_EQ(result["site_id"], site_id_);
  EXPECT_EQ(result["posts_crawled"], wp_.posts.size());
  EXPECT_EQ(result["pages_crawled"], wp_.pages.size());
  EXPECT_EQ(result["total_content"], wp_.posts.size() + wp_.pages.size());
  EXPECT_EQ(result["plugin_installed"], false) << "the real site has no companion plugin";
  // No plugin on the site means no builder content is enriched.
  EXPECT_EQ(result["builder_posts_enriched"], 0);
  EXPECT_NE(events.find(R"("event":"crawl_progress")"), std::string::npos) << events;
  ASSERT_GT(wp_.posts.size(), 100u) << "the fixture's posts must fill more than one list page";
  // The progress text must say page 2/2, so the fixture must fill more than one page of posts but
  // no more than two.
  EXPECT_NE(events.find("Fetching posts page 2/2"), std::string::npos) << events;
  EXPECT_NE(events.find("Crawl complete!"), std::string::npos) << events;

  std::map<std::int64_t, std::pair<std::string, std::string>> expected_items;
  for (const auto& item : wp_.posts) expected_items[item.id] = {item.link, "post"};
  for (const auto& item : wp_.pages) expected_items[item.id] = {item.link, "page"};
  std::map<std::int64_t, std::pair<std::string, std::string>> stored_items;
  for (const auto& post : cli("get_site_posts", {{"siteId", site_id_}})) {
    stored_items[post["id"]] = {post["permalink"], post["post_type"]};
    EXPECT_GT(post["word_count"].get<int>(), 0);
    // WordPress renders "&" as "&#038;" and apostrophes as "&#8217;": stored as text.
    const std::string title = post["title"];
    EXPECT_EQ(title.find("&#"), std::string::npos) << title;
    if (title.starts_with("Tools")) {
      EXPECT_EQ(title, "Tools & Equipment for Beginners");
    }
  }
  // Equality on id, permalink and type: a missing, extra or mistyped item fails.
  EXPECT_EQ(stored_items, expected_items);
  for (const auto& draft : wp_.drafts) EXPECT_FALSE(stored_items.contains(draft.id)) << "drafts are not crawled";

  auto stored = stored_links();
  auto expected = expected_links();
  std::size_t resolved = 0;
  for (const auto& [id, links] : expected) {
    // stored[id] yields an empty list for an item with no stored links, so losing all of an item's
    // links still fails.
    EXPECT_EQ(stored[id], links) << "links of item " << id;
    for (const auto& link : links) resolved += link.target.has_value();
  }
  // More resolved links than there are posts are required.
  EXPECT_GT(resolved, wp_.posts.size()) << "every post links to the next one";

  auto site = cli("get_site", {{"id", site_id_}});
  EXPECT_TRUE(site["last_crawl_at"].is_string());
  EXPECT_EQ(site["post_count"], wp_.posts.size() + wp_.pages.size());
}

TEST_F(CrawlRealTest, ASecondCrawlUpdatesInsteadOfDuplicating) {
  crawl();
  auto first_links = stored_links();
  auto first_stamp = cli("get_site", {{"id", site_id_}})["last_crawl_at"].get<std::string>();

  auto again = crawl();
  EXPECT_EQ(again["total_content"], wp_.posts.size() + wp_.pages.size());
  auto site = cli("get_site", {{"id", site_id_}});
  EXPECT_EQ(site["post_count"], wp_.posts.size() + wp_.pages.size());
  // The timestamps are compared as strings, which orders them correctly only when both share one
  // fixed-width format.
  EXPECT_GT(site["last_crawl_at"].get<std::string>(), first_stamp);
  // Equal link sets after the second crawl show that links are updated rather than added again.
  EXPECT_EQ(stored_links(), first_links);
}

}  // namespace
}  // namespace tavrin
