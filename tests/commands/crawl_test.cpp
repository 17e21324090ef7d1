// crawl_site and get_site_posts through the dispatcher, against the WordPress test double.
#include <gtest/gtest.h>

#include <map>

#include "commands/command_fixture.h"
#include "storage/secrets/keys.h"
#include "support/log_capture.h"
#include "time/rfc3339.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeFault;
using tavrin::testing::FakePost;
using tavrin::testing::FakeWordPress;
using tavrin::testing::LogCapture;

// Request paths without their query strings; `requests_to` matches on the path alone, so a count
// covers every page of a list.
constexpr std::string_view kPostsPath = "/wp-json/wp/v2/posts";
constexpr std::string_view kPagesPath = "/wp-json/wp/v2/pages";
// The companion-plugin check. A successful crawl requests it once, after both lists are read and
// stored. A failing list read or store never reaches it.
constexpr std::string_view kCheckPath = "/wp-json/tavrin/v1/check";

// Builds `count` space-separated tokens, e.g. `words(3)` is "word0 word1 word2", so each text's
// word count is known exactly. Tests use 19, 20, 25 and 30 words to land on either side of the
// point where an item counts as nearly empty.
std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " word" : "word") + std::to_string(i);
  return text;
}

// The trailing space keeps adjacent anchors apart in the cleaned text, so they read as "Beta Beta
// part Gamma" rather than running together.
std::string anchor(const std::string& href, const std::string& text) {
  return "<a href=\"" + href + "\">" + text + "</a> ";
}

// One `existing_links` row as `links_of` reads it. `target` stays empty when the URL matches no
// crawled item. The defaulted `==` lets whole vectors be compared.
struct LinkRow {
  std::string url;
  std::string anchor;
  bool internal;
  std::optional<std::int64_t> target;
  bool operator==(const LinkRow&) const = default;
};

// Lets gtest print mismatching rows; `internal` prints as 0 or 1.
std::ostream& operator<<(std::ostream& out, const LinkRow& row) {
  return out << "{" << row.url << ", " << row.anchor << ", " << row.internal << ", "
             << (row.target ? std::to_string(*row.target) : "none") << "}";
}

class CrawlTest : public testing::CommandTest {
 protected:
  // Adding the site talks to the fake too, so its request log is cleared afterwards. Request
  // counts in the tests then cover only what the crawl sends.
  void SetUp() override {
    CommandTest::SetUp();
    site_id_ = add_site(wp_);
    wp_.clear_requests();
  }

  CommandResult crawl() { return invoke("crawl_site", {{"siteId", site_id_}}); }

  // "current/total message" of every crawl_progress event, in order.
  std::vector<std::string> progress() const {
    // Each event is also checked to belong to this site and the crawling phase. These checks are
    // non-fatal, so the list is still returned. For example, current 1, total 3 and message
    // "Fetching posts page 1/3" become "1/3 Fetching posts page 1/3".
    std::vector<std::string> reports;
    for (const auto& event : app_.events_named("crawl_progress")) {
      EXPECT_EQ(event.payload["site_id"], site_id_);
      EXPECT_EQ(event.payload["phase"], "crawling");
      reports.push_back(std::to_string(event.payload["current"].get<std::uint32_t>()) + "/" +
                        std::to_string(event.payload["total"].get<std::uint32_t>()) + " " +
                        event.payload["message"].get<std::string>());
    }
    return reports;
  }

  std::vector<LinkRow> links_of(std::int64_t post_id) {
    auto locked = db_->conn();
    EXPECT_TRUE(locked);
    auto rows = (*locked)->query_all(
        "SELECT target_url, anchor_text, is_internal, target_post_id FROM existing_links "
        "WHERE site_id = ?1 AND source_post_id = ?2 ORDER BY target_url, anchor_text",
        [](storage::db::RowReader& r) {
          return LinkRow{r.text(0), r.text(1), r.boolean(2), r.opt_i64(3)};
        },
        site_id_, post_id);
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<LinkRow>());
  }

  // `get_post` yields a result holding an optional, so both layers are checked. A default `Post`
  // is returned on a miss so the test can go on after recording the failure.
  storage::models::Post stored(std::int64_t id) {
    auto post = db_->get_post(site_id_, id);
    EXPECT_TRUE(post && *post) << "post " << id;
    return post && *post ? **post : storage::models::Post{};
  }

  // The newest job row for the site. Only the selected columns (status, error and job type) are
  // filled into the `Job`; its other fields are left empty.
  std::optional<storage::models::Job> last_job() {
    auto locked = db_->conn();
    auto job = (*locked)->query_optional(
        "SELECT status, error, job_type FROM jobs WHERE site_id = ?1 ORDER BY started_at DESC LIMIT 1",
        [](storage::db::RowReader& r) {
          return storage::models::Job{"", "", r.text(2), r.text(0), "", std::nullopt, r.opt_text(1)};
        },
        site_id_);
    EXPECT_TRUE(job);
    return job.value_or(std::nullopt);
  }

  // Stays unset until a crawl finishes; a failed crawl leaves it unset.
  std::optional<std::string> last_crawl_at() { return db_->get_site(site_id_).value()->last_crawl_at; }

  FakeWordPress wp_;
  std::string site_id_;
};

// With nothing on the site, both lists are still read once and the plugin is still checked. The
// job row ends as "completed" and the site gets a timestamp.
TEST_F(CrawlTest, AnEmptySiteIsReadProbedAndStamped) {
  auto result = crawl();
  ASSERT_TRUE(result) << result.error();
  // Pins the exact keys and their order in the crawl result.
  EXPECT_EQ(json::dump(*result), R"({"site_id":")" + site_id_ +
                                     R"(","posts_crawled":0,"pages_crawled":0,"total_content":0,)"
                                     R"("builder_posts_enriched":0,"plugin_installed":false})");
  // With zero items the total page count is 0, yet page 1 is still requested, hence "1/0". Parsing
  // then reports 0/0.
  EXPECT_EQ(progress(),
            (std::vector<std::string>{"0/0 Fetching posts...", "1/0 Fetching posts page 1/0", "0/0 Fetching pages...",
                                      "1/0 Fetching pages page 1/0", "0/0 Parsing content...", "0/0 Crawl complete!"}));
  EXPECT_EQ(wp_.requests_to(std::string(kPostsPath)).size(), 1u);
  EXPECT_EQ(wp_.requests_to(std::string(kPagesPath)).size(), 1u);
  EXPECT_EQ(wp_.requests_to(std::string(kCheckPath)).size(), 1u);
  // Pauses fall only between consecutive page requests of one list. A single page per list means
  // no pause.
  EXPECT_TRUE(pauses().empty());
  ASSERT_TRUE(last_crawl_at());
  EXPECT_TRUE(time::parse_rfc3339(*last_crawl_at()));
  // A crawl reports through `crawl_progress` only.
  EXPECT_TRUE(app_.events_named("sync_progress").empty());
  auto job = last_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job_type, "crawling");
  EXPECT_EQ(job->status, "completed");
  // The site's job slot is released once the job completes.
  EXPECT_FALSE(state_->get_active_job(site_id_));
}

TEST_F(CrawlTest, ReadsPostsThenPagesOneHundredAtATimeAndStoresEveryItem) {
  // 250 posts at 100 per page take 3 requests (100, 100, 50). 120 pages take 2 (100, 20).
  wp_.add_posts(1, 250, "post");
  wp_.add_posts(1001, 120, "page");

  auto result = crawl();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["posts_crawled"], 250);
  EXPECT_EQ((*result)["pages_crawled"], 120);
  EXPECT_EQ((*result)["total_content"], 370);

  std::vector<std::string> targets;
  for (const auto& request : wp_.requests()) {
    if (request.path == kPostsPath || request.path == kPagesPath)
      targets.push_back(request.target.substr(0, request.target.find("&_fields")));
  }
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/wp-json/wp/v2/posts?page=1&per_page=100&status=publish",
                         "/wp-json/wp/v2/posts?page=2&per_page=100&status=publish",
                         "/wp-json/wp/v2/posts?page=3&per_page=100&status=publish",
                         "/wp-json/wp/v2/pages?page=1&per_page=100&status=publish",
                         "/wp-json/wp/v2/pages?page=2&per_page=100&status=publish",
                     }));
  // One 100 ms pause before each page after the first of a list: two for posts, one for pages.
  EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));

  auto reports = progress();
  // The first seven reports form the fetch phase. Each list starts with "0/0 Fetching …" and then
  // reports each page as page/total pages.
  std::vector<std::string> fetching(reports.begin(), reports.begin() + 7);
  EXPECT_EQ(fetching, (std::vector<std::string>{"0/0 Fetching posts...", "1/3 Fetching posts page 1/3",
                                                "2/3 Fetching posts page 2/3", "3/3 Fetching posts page 3/3",
                                                "0/0 Fetching pages...", "1/2 Fetching pages page 1/2",
                                                "2/2 Fetching pages page 2/2"}));
  std::vector<std::string> parsing;
  for (const auto& report : reports) {
    if (report.find("Parsing") != std::string::npos) parsing.push_back(report);
  }
  // Parsing reports the start, items 1, 11, …, 361 (37 reports) and item 370. That gives 1 + 37 +
  // 1 = 39, with item n at index 1 + (n − 1) / 10.
  ASSERT_EQ(parsing.size(), 39u) << "the start, every tenth item and the last";
  EXPECT_EQ(parsing[0], "0/370 Parsing content...");
  EXPECT_EQ(parsing[1], "1/370 Parsing 1/370 items");
  EXPECT_EQ(parsing[2], "11/370 Parsing 11/370 items");
  EXPECT_EQ(parsing[37], "361/370 Parsing 361/370 items");
  EXPECT_EQ(parsing[38], "370/370 Parsing 370/370 items");
  EXPECT_EQ(reports.back(), "370/370 Crawl complete!");

  // `get_site_posts` lists by id across both types: posts 1–250, then pages 1001–1120. Index 369
  // is therefore 1001 + 119.
  auto posts = invoke_ok("get_site_posts", {{"siteId", site_id_}});
  ASSERT_EQ(posts.size(), 370u);
  EXPECT_EQ(posts[0]["id"], 1);
  EXPECT_EQ(posts[369]["id"], 1120);
  EXPECT_EQ(posts[369]["post_type"], "page");
}

TEST_F(CrawlTest, StoresEachItemWithItsLinksResolvedToTheCrawledTargets) {
  const std::string base = wp_.base_url();
  // Alpha's links cover trailing slash present and absent, a fragment, a relative path, another
  // scheme, a target that was never crawled, an outside host and a link to itself.
  wp_.add_post(10, "Alpha &amp; Co",
               "<p>Intro text.</p><nav>Menu</nav><p>" + anchor(base + "/beta/", "Beta") +
                   anchor(base + "/beta#part", "Beta part") + anchor("/gamma/", "Gamma") +
                   anchor(base + "/delta", "Delta") + anchor(base + "/missing/", "Gone") +
                   anchor("https://elsewhere.example/x", "Out") + anchor(base + "/alpha/", "Self") + "</p>",
               "post", base + "/alpha/");
  // The permalink has no trailing slash while the link to it has one; the two must still match.
  wp_.add_post(30, "Gamma", "<p>" + words(25) + "</p>", "post", base + "/gamma");
  // Scheme differs from the links that point here: "http" there, "https" here.
  wp_.add_post(40, "Delta", "<p>" + words(25) + "</p>", "post", "https" + base.substr(4) + "/delta/");
  // A page, read after every post, that a post links to and that links back.
  wp_.add_post(20, "Beta", "<p>Back to <a href=\"" + base + "/alpha\">Alpha</a>.</p>", "page", base + "/beta/");

  ASSERT_TRUE(crawl());

  auto alpha = stored(10);
  EXPECT_EQ(alpha.post_type, "post");
  // The HTML entity in the title is decoded before storing.
  EXPECT_EQ(alpha.title, "Alpha & Co") << "the title as a reader sees it, not as rendered HTML";
  EXPECT_EQ(alpha.permalink, base + "/alpha/");
  EXPECT_EQ(alpha.content_raw, wp_.post(10)->html);
  // The `<nav>` text is dropped from the clean text, and the link texts stay as words. That gives
  // 10 words and 6 internal links: both Beta links, Gamma, Delta, Gone and Self.
  EXPECT_EQ(alpha.content_clean, "Intro text. Beta Beta part Gamma Delta Gone Out Self");
  EXPECT_EQ(alpha.word_count, 10);
  EXPECT_EQ(alpha.internal_link_count, 6);
  EXPECT_EQ(alpha.external_link_count, 1);
  EXPECT_EQ(alpha.wp_modified_gmt, "2024-01-01T00:00:00");
  EXPECT_TRUE(alpha.last_synced_at && time::parse_rfc3339(*alpha.last_synced_at));
  // A crawl alone sets neither markdown nor a builder type.
  EXPECT_EQ(alpha.content_markdown, std::nullopt);
  EXPECT_EQ(alpha.builder_type, std::nullopt);

  // "#part" still resolves to page 20, so the fragment is ignored when matching. "/missing/" is
  // internal with no target. The link to itself resolves to post 10.
  EXPECT_EQ(links_of(10), (std::vector<LinkRow>{
                              {"/gamma/", "Gamma", true, 30},
                              {base + "/alpha/", "Self", true, 10},
                              {base + "/beta#part", "Beta part", true, 20},
                              {base + "/beta/", "Beta", true, 20},
                              {base + "/delta", "Delta", true, 40},
                              {base + "/missing/", "Gone", true, std::nullopt},
                              {"https://elsewhere.example/x", "Out", false, std::nullopt},
                          }));
  // The page's link back to "/alpha", without a slash, resolves to post 10.
  EXPECT_EQ(links_of(20), (std::vector<LinkRow>{{base + "/alpha", "Alpha", true, 10}}));
  EXPECT_EQ(stored(20).post_type, "page");
}

TEST_F(CrawlTest, ASecondCrawlUpdatesInPlaceAndReplacesTheLinks) {
  const std::string base = wp_.base_url();
  wp_.add_post(1, "First", "<p>See <a href=\"/two/\">two</a> and <a href=\"/three/\">three</a>.</p>", "post",
               base + "/one/");
  wp_.add_post(2, "Second", "<p>" + words(30) + " <a href=\"/one/\">one</a></p>", "post", base + "/two/");
  wp_.add_post(3, "Third", "<p>" + words(30) + "</p>", "page", base + "/three/");
  ASSERT_TRUE(crawl());
  // Stands in for the processing and builder steps, which write fields the crawl must then
  // preserve.
  ASSERT_TRUE(db_->update_post_processed_content(site_id_, 1, "# First", "cleaned by processing", "abc123", 3));
  ASSERT_TRUE(db_->update_post_builder_type(site_id_, 1, std::string("bricks")));
  auto first_sync = stored(1).last_synced_at;

  // Re-adding id 1 replaces its content in the fake, so the next crawl sees a new title and new
  // links.
  wp_.add_post(1, "First, revised",
               "<p>Now only <a href=\"/three\">three</a>, <a href=\"https://out.example/\">out</a>.</p>", "post",
               base + "/one/");
  ASSERT_TRUE(crawl());

  // Still 3 rows: a re-crawl updates each item by id instead of adding rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 3);
  auto first = stored(1);
  EXPECT_EQ(first.title, "First, revised");
  EXPECT_EQ(first.internal_link_count, 1);
  EXPECT_EQ(first.external_link_count, 1);
  // Markdown, clean text and hash from processing survive the re-crawl, while the title and link
  // counts are refreshed.
  EXPECT_EQ(first.content_markdown, "# First");
  EXPECT_EQ(first.content_clean, "cleaned by processing");
  EXPECT_EQ(first.content_hash, "abc123");
  EXPECT_EQ(first.builder_type, std::nullopt) << "only the builder step sets it again";
  // Comparing optional timestamp strings: the second sync is not earlier than the first.
  EXPECT_GE(first.last_synced_at, first_sync);
  EXPECT_EQ(links_of(1),
            (std::vector<LinkRow>{{"/three", "three", true, 3}, {"https://out.example/", "out", false, std::nullopt}}));
  EXPECT_EQ(links_of(2), (std::vector<LinkRow>{{"/one/", "one", true, 1}}));
  // Post 1's two old links are gone and its two new ones stored; with post 2's single link that
  // makes 3.
  EXPECT_EQ(count("SELECT COUNT(*) FROM existing_links"), 3);
}

TEST_F(CrawlTest, TheCompanionPluginSuppliesTheTextOfNearlyEmptyItems) {
  // The check answer's capabilities are cached per site. Only the two flags given here end up
  // true.
  wp_.install_plugin(
      R"({"ok":true,"plugin_version":"1.2.0","capabilities":{"supports_bricks":true,"elementor_detected":true}})");
  // Builds the body that the plugin's per-post content endpoint returns.
  auto builder_answer = [](std::int64_t id, const std::string& builder, const std::string& text, int count) {
    return json::dump(
        json::OrderedJson{{"post_id", id}, {"builder", builder}, {"plain_text", text}, {"word_count", count}});
  };
  // Candidates are the items under 20 words: posts 1, 2 and 4–7, six in all. Post 3 has exactly 20
  // words and is never asked for.
  wp_.add_post(1, "Landing", "<div class=\"elementor\"></div>");
  wp_.add_post(2, "Offer", "<p>Buy now</p>");
  wp_.add_post(3, "Article", "<p>" + words(20) + "</p>");
  wp_.add_post(4, "Short", "<p>" + words(19) + "</p>");
  wp_.add_post(5, "Blank", "");
  wp_.add_post(6, "No builder", "");
  wp_.add_post(7, "Broken", "");
  wp_.set_builder_content(1, builder_answer(1, "elementor", words(25), 25));
  // An answer of 21 words is taken even though its builder name is capitalised.
  wp_.set_builder_content(2, builder_answer(2, "Elementor", "Capitalised " + words(20), 21));
  wp_.set_builder_content(4, builder_answer(4, "bricks", words(19), 19));
  // Blank plain text is not taken, whatever word count the answer claims.
  wp_.set_builder_content(5, builder_answer(5, "bricks", " \n\t ", 30));
  // A failing content read is only logged; the crawl still succeeds.
  wp_.add_fault("/wp-json/tavrin/v1/posts/7/content", FakeFault::answer(500, "oops"));

  LogCapture logs;
  auto result = crawl();
  ASSERT_TRUE(result) << result.error();
  // Only posts 1 (25 words) and 2 (21 words) are enriched. Post 4's 19 words are too few, post 5
  // is blank, post 6 has no content and post 7 fails.
  EXPECT_EQ((*result)["builder_posts_enriched"], 2);
  EXPECT_EQ((*result)["plugin_installed"], true);

  EXPECT_EQ(stored(1).content_clean, words(25));
  EXPECT_EQ(stored(1).word_count, 25);
  EXPECT_EQ(stored(1).builder_type, "elementor");
  EXPECT_EQ(stored(2).content_clean, "Capitalised " + words(20));
  EXPECT_EQ(stored(2).builder_type, std::nullopt) << "only the exact lower-case names are builder types";
  EXPECT_EQ(stored(4).content_clean, words(19)) << "a 19-word answer is not taken";
  EXPECT_EQ(stored(4).builder_type, std::nullopt);
  EXPECT_EQ(stored(5).content_clean, "");
  EXPECT_TRUE(wp_.requests_to("/wp-json/tavrin/v1/posts/3/content").empty()) << "20 words is not a candidate";

  // `bricks_detected_on_site` is false because the check answer never mentions it.
  EXPECT_TRUE(logs.contains("Tavrin Helper plugin detected: v1.2.0 bricks_support=true bricks_detected_on_site=false"));
  EXPECT_TRUE(logs.contains("Plugin enriched post 1 (builder=elementor, 25 words)"));
  EXPECT_TRUE(logs.contains("Plugin enriched post 2 (builder=Elementor, 21 words)"));
  EXPECT_TRUE(logs.contains("Plugin present but endpoint 404 for post 6"));
  EXPECT_TRUE(
      logs.contains("Plugin content fetch failed for post 7: Fetching builder content: Your WordPress server "
                    "returned an error (500 Internal Server Error). This is usually a hosting issue."));

  auto reports = progress();
  // Builder progress counts candidates, not items. With six candidates only the first and last
  // reports appear, and the final total returns to the 7 items.
  auto builder_start = std::find(reports.begin(), reports.end(), "0/6 Fetching builder content for 6 pages...");
  ASSERT_NE(builder_start, reports.end());
  EXPECT_EQ(std::vector<std::string>(builder_start + 1, reports.end()),
            (std::vector<std::string>{"1/6 Builder content 1/6", "6/6 Builder content 6/6", "7/7 Crawl complete!"}));

  auto row = db_->get_plugin_capabilities(site_id_).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->plugin_version, "1.2.0");
  EXPECT_TRUE(row->supports_bricks);
  EXPECT_TRUE(row->elementor_detected);
  EXPECT_FALSE(row->supports_elementor || row->bricks_detected);
}

// An absent or unhealthy plugin is cached as not installed; a check that fails leaves the
// cached row of the last answer alone.
TEST_F(CrawlTest, WithoutAUsablePluginThereIsNoBuilderStep) {
  // `arrange` sets up the fake for one case. `row_kept` says whether the cached capabilities row
  // must survive the crawl unchanged.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool row_kept;
    std::string log;
  };
  const std::string base = wp_.base_url();
  std::vector<Case> cases = {
      {"absent", [&] { wp_.remove_plugin(); }, false, "Tavrin Helper plugin not installed on " + base},
      {"unhealthy",
       [&] { wp_.install_plugin(R"({"ok":false,"plugin_version":"0.9","capabilities":{"supports_bricks":true}})"); },
       false, "Tavrin Helper responded but reported unhealthy state (ok=false) on " + base},
      {"failing",
       [&] {
         // A plugin that would answer, but whose check fails at the HTTP level.
         wp_.install_plugin();
         wp_.add_fault(std::string(kCheckPath), FakeFault::answer(500, ""));
       },
       true,
       "Plugin check failed (treating as not installed): Checking Tavrin Helper plugin: Your WordPress server "
       "returned an error (500 Internal Server Error). This is usually a hosting issue."},
  };
  // A blank post with builder content ready, so any builder step would show up as a content
  // request.
  wp_.add_post(1, "Landing", "");
  wp_.set_builder_content(1, R"({"post_id":1,"builder":"bricks","plain_text":")" + words(30) + R"(","word_count":30})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults and the seeded row are reset per case so one case cannot leak into the next.
    wp_.clear_faults();
    // The row starts with "stale" values and checked time "t". A rewrite is then visible as a null
    // version, all-false flags and a changed time.
    ASSERT_TRUE(
        db_->upsert_plugin_capabilities({site_id_, "stale", true, true, true, true, true, true, true, true, "t"}));
    c.arrange();
    // Cleared after `arrange`, so only the crawl's own requests are checked.
    wp_.clear_requests();
    LogCapture logs;
    auto result = crawl();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["plugin_installed"], false);
    EXPECT_EQ((*result)["builder_posts_enriched"], 0);
    EXPECT_TRUE(logs.contains(c.log));
    EXPECT_TRUE(wp_.requests_to("/wp-json/tavrin/v1/posts/1/content").empty());
    auto row = db_->get_plugin_capabilities(site_id_).value();
    ASSERT_TRUE(row);
    if (c.row_kept) {
      EXPECT_EQ(*row, (storage::models::SitePluginCapabilities{site_id_, "stale", true, true, true, true, true, true,
                                                               true, true, "t"}));
    } else {
      EXPECT_EQ(row->plugin_version, std::nullopt);
      EXPECT_FALSE(row->supports_bricks || row->supports_elementor || row->bricks_detected || row->beaver_detected);
      EXPECT_NE(row->checked_at, "t");
    }
  }
}

// A passing outage of the plugin (or of one builder-content read) must not turn builder
// posts into ordinary ones: an apply would then edit builder-owned content through the
// REST path. Only an answer from the plugin changes what is stored.
TEST_F(CrawlTest, AFailedProbeOrContentReadKeepsTheBuilderTypes) {
  // First crawl: the plugin answers, and posts 1 and 2 get their builder types from their content
  // answers.
  wp_.install_plugin(R"({"ok":true,"plugin_version":"1.2.0","capabilities":{"supports_elementor":true}})");
  wp_.add_post(1, "Landing", "<div class=\"elementor\"></div>");
  wp_.add_post(2, "Promo", "<div class=\"bricks\"></div>");
  wp_.add_post(3, "Article", "<p>" + words(30) + "</p>");
  auto builder_answer = [](int id, const std::string& builder) {
    return R"({"post_id":)" + std::to_string(id) + R"(,"builder":")" + builder + R"(","plain_text":")" + words(25) +
           R"(","word_count":25})";
  };
  wp_.set_builder_content(1, builder_answer(1, "elementor"));
  wp_.set_builder_content(2, builder_answer(2, "bricks"));
  ASSERT_TRUE(crawl());
  ASSERT_EQ(stored(1).builder_type, "elementor");
  ASSERT_EQ(stored(2).builder_type, "bricks");
  ASSERT_TRUE(db_->update_post_builder_type(site_id_, 3, std::string("beaver")));  // set by an older crawl
  const storage::models::SitePluginCapabilities cached = *db_->get_plugin_capabilities(site_id_).value();
  ASSERT_EQ(cached.plugin_version, "1.2.0");

  // The check answers 503: nothing about the plugin or the builder types changes.
  wp_.add_fault(std::string(kCheckPath), FakeFault::answer(503, "busy"));
  auto outage = crawl();
  ASSERT_TRUE(outage) << outage.error();
  // This crawl reports the plugin as not installed, yet it leaves the stored types and the cached
  // row untouched.
  EXPECT_EQ((*outage)["plugin_installed"], false);
  EXPECT_EQ(stored(1).builder_type, "elementor");
  EXPECT_EQ(stored(2).builder_type, "bricks");
  EXPECT_EQ(stored(3).builder_type, "beaver");
  EXPECT_EQ(*db_->get_plugin_capabilities(site_id_).value(), cached);
  // `get_plugin_status` still meets the 503 and falls back to the row kept by the crawl.
  EXPECT_EQ(invoke_ok("get_plugin_status", {{"siteId", site_id_}})["installed"], true) << "from the kept row";

  // The plugin answers again, but reading post 2's content fails: post 2 keeps its type,
  // post 3 is ordinary content now.
  wp_.clear_faults();
  // Post 3 has 30 words and is no candidate. The plugin now answers, so its "beaver" type is
  // cleared while the failed read on post 2 keeps "bricks".
  wp_.add_fault("/wp-json/tavrin/v1/posts/2/content", FakeFault::answer(500, "oops"));
  ASSERT_TRUE(crawl());
  EXPECT_EQ(stored(1).builder_type, "elementor");
  EXPECT_EQ(stored(2).builder_type, "bricks");
  EXPECT_EQ(stored(3).builder_type, std::nullopt);

  // The plugin is gone: an answer, so the builder types go.
  wp_.clear_faults();
  // A plugin that is absent is a definite answer, unlike a failing check. Every builder type is
  // cleared and the cached row rewritten as not installed.
  wp_.remove_plugin();
  ASSERT_TRUE(crawl());
  EXPECT_EQ(stored(1).builder_type, std::nullopt);
  EXPECT_EQ(stored(2).builder_type, std::nullopt);
  EXPECT_EQ(db_->get_plugin_capabilities(site_id_).value()->plugin_version, std::nullopt);
}

// A plugin that answers `ok` false is not installed, also later when the status falls back
// to the row the crawl cached.
TEST_F(CrawlTest, AnUnhealthyPluginNeverReadsAsInstalled) {
  // Its capabilities claim Bricks support, but the `ok` false means nothing of that is cached.
  wp_.install_plugin(R"({"ok":false,"plugin_version":"0.9","capabilities":{"supports_bricks":true}})");
  auto result = crawl();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["plugin_installed"], false);
  // With the check failing, the status comes from the crawl's cached row.
  wp_.add_fault(std::string(kCheckPath), FakeFault::answer(503, "busy"));
  auto status = invoke_ok("get_plugin_status", {{"siteId", site_id_}});
  EXPECT_EQ(status["installed"], false);
  EXPECT_EQ(status["plugin_version"], nullptr);
  EXPECT_EQ(status["supports_bricks"], false);
}

// Behind a proxy that drops WordPress's paging headers every post is still read.
TEST_F(CrawlTest, WithoutPagingHeadersFullPagesAreFollowed) {
  // 250 posts read as 100, 100 and 50. Without totals, the short third page ends the list, giving
  // 3 requests.
  wp_.add_posts(1, 250, "post");
  // Exactly 100 pages fill page 1, so page 2 is still requested.
  wp_.add_posts(1001, 100, "page");
  wp_.omit_totals();
  LogCapture logs;
  auto result = crawl();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["posts_crawled"], 250);
  EXPECT_EQ((*result)["pages_crawled"], 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 350);
  EXPECT_EQ(wp_.requests_to(std::string(kPostsPath)).size(), 3u);
  EXPECT_EQ(wp_.requests_to(std::string(kPagesPath)).size(), 2u) << "the second page answers 400 and ends the read";
  EXPECT_TRUE(logs.mentions("Fetching posts: page 1 came without a total page count"));
  EXPECT_TRUE(logs.mentions("Fetching pages: page 1 came without a total page count"));
}

// WordPress writes its links with its own address setting: permalinks on "localhost" while
// the site was added as "127.0.0.1", and links with or without "www.".
TEST_F(CrawlTest, LinksOnThePermalinksHostResolveToTheirPosts) {
  const std::string site = wp_.base_url();  // http://127.0.0.1:<port>
  // Keeps the colon, e.g. ":8080", so hosts can be rebuilt with the same port.
  const std::string port = site.substr(site.rfind(':'));
  const std::string wordpress = "http://localhost" + port;
  wp_.add_post(1, "Home",
               "<p>" + anchor(wordpress + "/beta/", "Beta") +
                   anchor("http://www.localhost" + port + "/gamma", "Gamma") + anchor(site + "/beta", "Beta again") +
                   anchor("/gamma/", "Gamma again") +
                   anchor(wordpress + "/missing/", "Gone") + anchor("http://localhost:1/beta/", "Other port") +
                   anchor("https://elsewhere.example/beta/", "Out") + "</p>",
               "post", wordpress + "/home/");
  wp_.add_post(2, "Beta", "<p>" + words(25) + "</p>", "post", wordpress + "/beta/");
  wp_.add_post(3, "Gamma", "<p>" + words(25) + "</p>", "page", wordpress + "/gamma/");

  ASSERT_TRUE(crawl());
  EXPECT_EQ(links_of(1), (std::vector<LinkRow>{
                             {"/gamma/", "Gamma again", true, 3},
                             {site + "/beta", "Beta again", true, 2},
                             {"http://localhost:1/beta/", "Other port", false, std::nullopt},
                             {wordpress + "/beta/", "Beta", true, 2},
                             {wordpress + "/missing/", "Gone", true, std::nullopt},
                             {"http://www.localhost" + port + "/gamma", "Gamma", true, 3},
                             {"https://elsewhere.example/beta/", "Out", false, std::nullopt},
                         }));
  auto home = stored(1);
  // 5 internal (Beta, Gamma, Beta again, Gamma again, Gone) and 2 external (Other port, Out).
  EXPECT_EQ(home.internal_link_count, 5);
  EXPECT_EQ(home.external_link_count, 2);
}

TEST_F(CrawlTest, AFailedListRequestStoresNothingAndFailsTheJob) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string server_error =
      "Your WordPress server returned an error (500 Internal Server Error). This is usually a hosting issue.";
  // 150 posts take two pages and 5 pages take one. The fault hits post page 2 or page page 1,
  // matched on query text by the third argument.
  wp_.add_posts(1, 150, "post");
  wp_.add_posts(501, 5, "page");
  for (const auto& c : {Case{std::string(kPostsPath), "Failed to fetch posts: Fetching posts: " + server_error},
                        Case{std::string(kPagesPath), "Failed to fetch pages: Fetching pages: " + server_error}}) {
    SCOPED_TRACE(c.path);
    wp_.clear_faults();
    wp_.add_fault(c.path, FakeFault::answer(500, "down"), c.path == kPostsPath ? "page=2&" : "page=1&");
    wp_.clear_requests();
    auto result = crawl();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Nothing is stored even when earlier list pages were read, so every list read finishes before
    // any item is written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 0);
    EXPECT_EQ(last_crawl_at(), std::nullopt);
    EXPECT_TRUE(wp_.requests_to(std::string(kCheckPath)).empty());
    auto job = last_job();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "failed");
    EXPECT_EQ(job->error, c.error);
    EXPECT_FALSE(state_->get_active_job(site_id_)) << "the slot is free again";
  }
}

TEST_F(CrawlTest, EachFetchedPageIsStoredInOneTransaction) {
  // Ids 1001–1150. The first fetched page holds 1001–1100; 1120 falls in the second.
  wp_.add_posts(1001, 150, "post");
  exec(
      "CREATE TRIGGER refuse_one BEFORE INSERT ON posts WHEN NEW.id = 1120 "
      "BEGIN SELECT RAISE(ABORT, 'post 1120 refused'); END");

  auto result = crawl();
  ASSERT_FALSE(result);
  // The trigger's message comes through after "Database error: ".
  EXPECT_EQ(result.error(), "Database error: post 1120 refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE id <= 1100"), 100) << "the first page stays stored";
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE id > 1100"), 0) << "the failed page is rolled back whole";
  EXPECT_EQ(last_crawl_at(), std::nullopt);
  EXPECT_TRUE(wp_.requests_to(std::string(kCheckPath)).empty());
}

TEST_F(CrawlTest, ASecondJobForTheSiteIsRefusedBeforeAnyRequest) {
  // Holds the site's only job slot for a processing job. The crawl is refused before sending
  // anything or emitting progress, and succeeds once the guard completes.
  auto guard = state_->start_job(site_id_, JobType::Processing);
  ASSERT_TRUE(guard);
  auto result = crawl();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "A processing job is already running for this site");
  EXPECT_TRUE(wp_.requests().empty());
  EXPECT_TRUE(app_.events_named("crawl_progress").empty());
  std::move(*guard).complete();
  EXPECT_TRUE(crawl());
}

TEST_F(CrawlTest, AMissingSiteOrPasswordEndsTheCrawlBeforeAnyRequest) {
  // Through the dispatcher the job row is written first, and that fails for an unknown site.
  auto unknown = invoke("crawl_site", {{"siteId", "no-such-site"}});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("Failed to persist job: "))
      << "a job row needs its site: " << unknown.error();

  // Called directly, with no job row, the site lookup itself reports the miss.
  auto direct = crawl_site_internal(*state_, "no-such-site", {});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), "Site not found");

  // An unreachable keychain fails the crawl with its reason; it is reset afterwards so the next
  // case can read the password.
  keychain_->set_unreachable("locked");
  auto locked = crawl();
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "Keychain unavailable: locked");
  keychain_->set_unreachable(std::nullopt);

  // With the password erased, the error is also recorded on the job row and no request is sent.
  keychain_->erase(storage::wp_password_key(site_id_));
  auto missing = crawl();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Password not found. Please delete and re-add the site.");
  EXPECT_EQ(last_job()->error, "Password not found. Please delete and re-add the site.");
  EXPECT_TRUE(wp_.requests().empty());
}

TEST_F(CrawlTest, GetSitePostsListsTheStoredItemsByIdAndNothingForAnUnknownSite) {
  // Post 7 is a page with 5 words: three from `words(3)` plus the two link texts. One of its links
  // is relative and internal, one external. Without a permalink the fake uses "/?p=<id>".
  wp_.add_post(7, "Seven", "<p>" + words(3) + " <a href=\"/x\">x</a> <a href=\"https://o.example\">o</a></p>", "page");
  wp_.add_post(3, "Three", "<p>Hi</p>");
  ASSERT_TRUE(crawl());
  auto posts = invoke_ok("get_site_posts", {{"siteId", site_id_}});
  // Items are listed by id, 3 before 7, regardless of the order they were added, with exactly
  // these seven fields each.
  EXPECT_EQ(json::dump(posts),
            R"([{"id":3,"title":"Three","permalink":")" + wp_.base_url() +
                R"(/?p=3","post_type":"post","word_count":1,"internal_link_count":0,"external_link_count":0},)"
                R"({"id":7,"title":"Seven","permalink":")" +
                wp_.base_url() +
                R"(/?p=7","post_type":"page","word_count":5,"internal_link_count":1,"external_link_count":1}])");
  // An unknown site gives an empty array, not an error.
  EXPECT_EQ(invoke_ok("get_site_posts", {{"siteId", "no-such-site"}}), json::OrderedJson::array());
}

}  // namespace
}  // namespace tavrin::commands
