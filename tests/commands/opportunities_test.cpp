// The review commands through the dispatcher, over opportunities and posts written
// straight into the database.
#include <gtest/gtest.h>

#include <limits>

#include "commands/analyze.h"
#include "commands/command_fixture.h"
#include "time/rfc3339.h"

namespace tavrin::commands {
namespace {

// Creates sites s1 and s2, then posts 1 and 2 in s1. Every opportunity joins these as its source
// and target unless told otherwise. Post 1 has no builder and post 2 is marked elementor, so the
// joined item carries one null builder type and one set builder type.
class OpportunitiesCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_analyze_commands(registry_);
    // Site s2 exists so an opportunity can be stored for a second site when the cross-site total
    // is counted.
    for (const char* site : {"s1", "s2"}) {
      ASSERT_TRUE(db_->create_site({site, "Site", "https://site.example", "admin", "[stored]", std::nullopt,
                                    "2026-01-01T00:00:00+00:00"}));
    }
    add_post("s1", 1, "Tomatoes", std::nullopt);
    add_post("s1", 2, "Compost", "elementor");
  }

  void add_post(const std::string& site, std::int64_t id, const std::string& title,
                std::optional<std::string> builder) {
    storage::models::Post post;
    post.id = id;
    post.site_id = site;
    post.post_type = "post";
    post.title = title;
    post.permalink = "https://site.example/" + title;
    post.content_raw = "<p>text</p>";
    post.builder_type = std::move(builder);
    ASSERT_TRUE(db_->upsert_post(post));
  }

  // Writes an opportunity row directly, with a fixed keyword, context, reasoning and creation
  // stamp. Only the id, score, status, site and the two post ids vary between calls.
  void add(const std::string& id, double score, const std::string& status = "pending", const std::string& site = "s1",
           std::int64_t source = 1, std::int64_t target = 2) {
    ASSERT_TRUE(db_->create_opportunity({id, site, source, target, "rich soil", "...in rich soil...", score,
                                         "fits the topic", status, "2026-03-01T10:00:00+00:00", std::nullopt}));
  }

  // Always queries site s1, overwriting any siteId already in the arguments.
  json::OrderedJson page(const json::Json& args) {
    json::Json all = args;
    all["siteId"] = "s1";
    return invoke_ok("get_opportunities", all);
  }

  // Returns the item ids in the order the page lists them.
  static std::vector<std::string> ids(const json::OrderedJson& page) {
    std::vector<std::string> ids;
    for (const auto& item : page["items"]) ids.push_back(item["id"]);
    return ids;
  }
};

TEST_F(OpportunitiesCommandTest, AnItemJoinsTheOpportunityWithItsTwoPosts) {
  add("o1", 0.75);
  // With no arguments the page defaults to page 1 and 10 items per page, as the echoed fields
  // show.
  auto result = page(json::Json::object());
  EXPECT_EQ(json::dump(result),
            R"({"items":[{"id":"o1","source_post_id":1,"source_title":"Tomatoes",)"
            R"("source_url":"https://site.example/Tomatoes","source_builder_type":null,"target_post_id":2,)"
            R"("target_title":"Compost","target_url":"https://site.example/Compost",)"
            R"("target_builder_type":"elementor","keyword":"rich soil","context":"...in rich soil...",)"
            R"("score":0.75,"ai_reasoning":"fits the topic","status":"pending",)"
            R"("created_at":"2026-03-01T10:00:00+00:00"}],"total":1,"page":1,"per_page":10,"total_pages":1})");
}

TEST_F(OpportunitiesCommandTest, PagesRunFromTheBestScoreDownWithTiesById) {
  // Rows o100 to o109 score 0.9 and o110 to o124 score 0.5. Ordering by score descending and then
  // by id gives the ten 0.9 rows first, and 25 rows make ceil(25 / 10) = 3 pages.
  for (int i = 0; i < 25; ++i) add("o" + std::to_string(100 + i), i < 10 ? 0.9 : 0.5);
  auto first = page(json::Json::object());
  EXPECT_EQ(first["total"], 25);
  EXPECT_EQ(first["total_pages"], 3);
  EXPECT_EQ(ids(first), (std::vector<std::string>{"o100", "o101", "o102", "o103", "o104", "o105", "o106", "o107",
                                                   "o108", "o109"}));
  // The third page starts at offset 20, leaving the last five rows, o120 to o124.
  auto third = page({{"page", 3}, {"perPage", 10}});
  EXPECT_EQ(ids(third), (std::vector<std::string>{"o120", "o121", "o122", "o123", "o124"}));
  EXPECT_EQ(third["page"], 3);

  auto zeroth = page({{"page", 0}});
  EXPECT_EQ(ids(zeroth), ids(first));
  EXPECT_EQ(zeroth["page"], 0) << "page 0 reads the first page and is echoed";

  // A page size of zero lists nothing and reports zero pages, while the total still counts all 25
  // rows.
  auto empty = page({{"perPage", 0}});
  EXPECT_TRUE(empty["items"].empty());
  EXPECT_EQ(empty["total"], 25);
  EXPECT_EQ(empty["total_pages"], 0);

  // With page and perPage both at 4294967295, the offset (page − 1) × perPage is far beyond 32
  // bits. It is held at its ceiling, which lies past the 25 rows, so the page is empty, and
  // ceil(25 / 4294967295) gives 1 page.
  const auto max = std::numeric_limits<std::uint32_t>::max();
  auto far = page({{"page", max}, {"perPage", max}});
  EXPECT_TRUE(far["items"].empty()) << "the offset saturates";
  EXPECT_EQ(far["total_pages"], 1);
}

TEST_F(OpportunitiesCommandTest, StatusFiltersAndMissingPostsAndOddScores) {
  add("pending", 0.5);
  add("deleted", 0.9, "deleted");
  // Target post 77 was never stored, so this row has no post to join.
  add("gone", 0.8, "pending", "s1", 1, 77);
  add("inf", 0.1);
  // A literal beyond the double range, which SQLite reads as infinity, so this row sorts above
  // every finite score.
  exec("UPDATE opportunities SET score = 9e999 WHERE id = 'inf'");

  auto deleted = page({{"status", "deleted"}});
  EXPECT_EQ(ids(deleted), std::vector<std::string>{"deleted"});
  auto pending = page({{"status", "pending"}});
  EXPECT_EQ(pending["total"], 3) << "a row whose target is gone still counts";
  // The total counts three pending rows, but only two are listed: the row whose target is missing
  // is counted yet left out of the items.
  EXPECT_EQ(ids(pending), (std::vector<std::string>{"inf", "pending"}));
  EXPECT_TRUE(pending["items"][0]["score"].is_null()) << "a score that is not finite";
  EXPECT_EQ(page(json::Json::object())["total"], 4) << "no filter counts every status";

  // An unknown site gives an empty first page rather than an error.
  auto unknown = invoke_ok("get_opportunities", {{"siteId", "nowhere"}});
  EXPECT_EQ(json::dump(unknown), R"({"items":[],"total":0,"page":1,"per_page":10,"total_pages":0})");
}

TEST_F(OpportunitiesCommandTest, StatusChangesStampOrClearTheAppliedTime) {
  add("o1", 0.5);
  // The clock is read before the call. Adding one second to the stored stamp tolerates a stamp
  // written with less precision than that clock reading.
  auto before = time::Clock::now();
  EXPECT_EQ(json::dump(invoke_ok("update_opportunity_status", {{"id", "o1"}, {"status", "applied"}})), "null");
  auto applied = db_->get_opportunity("o1").value().value();
  EXPECT_EQ(applied.status, "applied");
  ASSERT_TRUE(applied.applied_at);
  auto stamp = time::parse_rfc3339(*applied.applied_at);
  ASSERT_TRUE(stamp);
  EXPECT_GE(*stamp + std::chrono::seconds(1), before);

  // Moving away from "applied" clears the applied time that the earlier change set.
  invoke_ok("update_opportunity_status", {{"id", "o1"}, {"status", "rejected"}});
  auto rejected = db_->get_opportunity("o1").value().value();
  EXPECT_EQ(rejected.status, "rejected");
  EXPECT_EQ(rejected.applied_at, std::nullopt);

  // The status is stored as given, with no check against a fixed set of values.
  invoke_ok("update_opportunity_status", {{"id", "o1"}, {"status", "any text at all"}});
  EXPECT_EQ(db_->get_opportunity("o1").value()->status, "any text at all");
  // An unknown id still answers null, with no error.
  EXPECT_EQ(json::dump(invoke_ok("update_opportunity_status", {{"id", "missing"}, {"status", "approved"}})), "null");
}

TEST_F(OpportunitiesCommandTest, TheTotalCountSpansEverySite) {
  add("a", 0.5);
  add("b", 0.5, "approved");
  add("c", 0.5, "pending", "s2");
  // Three rows across both sites. Rows a and c are pending, one in s1 and one in s2, so the
  // pending count is 2 and spans both sites.
  EXPECT_EQ(json::dump(invoke_ok("get_total_opportunities_count")), "3");
  EXPECT_EQ(json::dump(invoke_ok("get_total_opportunities_count", {{"status", "pending"}})), "2");
  EXPECT_EQ(json::dump(invoke_ok("get_total_opportunities_count", {{"status", "applied"}})), "0");
}

}  // namespace
}  // namespace tavrin::commands
