// preview_opportunity_apply through the dispatcher: the link inserter on the stored copy of
// the source post, without a request to WordPress.
#include <gtest/gtest.h>

#include "commands/apply_fixture.h"

namespace tavrin::commands {
namespace {

// Every test here also checks, in TearDown, that the WordPress double recorded no request. Any
// preview path that reaches the network therefore fails whichever test triggered it.
class ApplyPreviewTest : public testing::ApplyTest {
 protected:
  // gtest runs TearDown even after a failed EXPECT or ASSERT in the test body, so a stray request
  // is reported next to the test's own failures.
  void TearDown() override {
    EXPECT_TRUE(wp_.requests().empty()) << "a preview never contacts WordPress";
    ApplyTest::TearDown();
  }

  // invoke_ok requires the command to succeed, so a preview that cannot apply still comes back as
  // a result with can_apply false and an error. Only the missing records in the last test fail the
  // command itself.
  json::OrderedJson preview(const std::string& id) {
    return invoke_ok("preview_opportunity_apply", {{"opportunityId", id}});
  }

  // Replaces the stored HTML of post `id`, as a later crawl would.
  void store_html(std::int64_t id, const std::string& html) {
    // Both value() calls need the post to be stored; the tests only pass post 1, the "Garden
    // Basics" source post.
    auto post = db_->get_post(site_id_, id).value().value();
    post.content_raw = html;
    // The record goes back with only content_raw changed. The preview reads this stored copy, not
    // WordPress.
    ASSERT_TRUE(db_->upsert_post(post));
  }

  // Built from the double's base URL, so expected hrefs and target_url follow whatever address the
  // double serves on.
  std::string composting() const { return wp_.base_url() + "/composting/"; }
};

TEST_F(ApplyPreviewTest, ShowsTheStoredPostBeforeAndAfterTheLink) {
  // Applied already: the stored copy still lacks the link until the next crawl.
  auto id = opportunity(1, 2, "Compost", "applied");
  auto result = preview(id);

  // Collecting the keys pins their order as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"opportunity_id", "source_post_id", "source_post_title", "target_url",
                                            "keyword", "original_excerpt", "modified_excerpt", "can_apply",
                                            "error"}));
  // The whole paragraph fits in the excerpt, so original_excerpt is this text wrapped in "...".
  // The keyword "Compost" matches "compost" without regard to case. Only the first occurrence is
  // linked, and its lower-case text is kept.
  const std::string stored = "<p>Start a compost heap in autumn. Good compost feeds the soil.</p>";
  // can_apply is true even though the opportunity is already applied: the preview works from the
  // stored copy whatever the status.
  EXPECT_EQ(result, json::OrderedJson({{"opportunity_id", id},
                                       {"source_post_id", 1},
                                       {"source_post_title", "Garden Basics"},
                                       {"target_url", composting()},
                                       {"keyword", "Compost"},
                                       {"original_excerpt", "..." + stored + "..."},
                                       {"modified_excerpt", "...<p>Start a " + link(composting(), "compost") +
                                                                " heap in autumn. Good compost feeds the soil.</p>"},
                                       {"can_apply", true},
                                       {"error", nullptr}}));
}

// The first occurrence sits in a link far from the one an apply would take: both
// excerpts show the one that would be linked.
TEST_F(ApplyPreviewTest, BothExcerptsShowTheOccurrenceTheApplyWouldLink) {
  // 300 characters separate the already-linked "compost" from "Hot compost". This keeps the
  // excerpts around the linkable occurrence from reaching back to example.org, and both find
  // checks rely on that distance.
  std::string filler(300, 'x');
  store_html(1, "<p>" + link("https://example.org/heaps", "compost") + " " + filler +
                    " Hot compost kills weed seeds.</p>");
  // The first "compost" sits inside an existing anchor, so the inserter passes over it to the
  // second one.
  auto result = preview(opportunity(1, 2, "compost"));
  // Stops before the excerpts are read when the preview was refused, printing the reason.
  ASSERT_EQ(result["can_apply"], true) << result["error"];
  std::string before = result["original_excerpt"];
  std::string after = result["modified_excerpt"];
  EXPECT_NE(before.find("Hot compost kills"), std::string::npos) << before;
  EXPECT_EQ(before.find("example.org"), std::string::npos) << before;
  EXPECT_NE(after.find("Hot " + link(composting(), "compost") + " kills"), std::string::npos) << after;
  EXPECT_EQ(after.find("example.org"), std::string::npos) << after;
}

TEST_F(ApplyPreviewTest, WhyNoPreviewIsPossible) {
  struct Case {
    std::string what;
    std::string html;  // stored HTML of post 1
    std::string keyword;
    std::string error;  // the whole text, or its start when `prefix_only`
    bool prefix_only = false;
  };
  std::vector<Case> cases{
      {"keyword only inside a link", "<p>Read " + link("https://example.org/c", "compost") + " tips.</p>", "compost",
       "Keyword 'compost' is already inside an existing link\n\nContext: ......<p>Read <a href=\"https://example.org/"
       "c\">compost</a> tips.</p>......"},
      {"keyword nowhere", "<p>Leaves and grass.</p>", "Compost", "Keyword 'Compost' not found in content"},
  };
  // Each case stores post 1's HTML before creating its opportunity, so no case sees the previous
  // case's content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_html(1, c.html);
    auto id = opportunity(1, 2, c.keyword);
    auto result = preview(id);
    // A refusal still echoes the keyword as given, leaves both excerpts empty and reports the
    // reason in error.
    EXPECT_EQ(result, json::OrderedJson({{"opportunity_id", id},
                                         {"source_post_id", 1},
                                         {"source_post_title", "Garden Basics"},
                                         {"target_url", composting()},
                                         {"keyword", c.keyword},
                                         {"original_excerpt", ""},
                                         {"modified_excerpt", ""},
                                         {"can_apply", false},
                                         {"error", c.error}}));
  }

  // Post 1 still holds "<p>Leaves and grass.</p>" from the last case, which contains no "compost".
  // The builder message wins over "not found", so the builder check comes before the keyword
  // search.
  ASSERT_TRUE(db_->update_post_builder_type(site_id_, 1, std::string("elementor")));
  auto builder = preview(opportunity(1, 2, "compost"));
  EXPECT_EQ(builder["can_apply"], false);
  EXPECT_EQ(builder["original_excerpt"], "");
  EXPECT_EQ(builder["modified_excerpt"], "");
  EXPECT_EQ(builder["error"],
            "Preview is not available for elementor pages. Links are inserted directly into the builder's data by the "
            "Tavrin Helper plugin at apply time.");
}

TEST_F(ApplyPreviewTest, WhatTheOpportunityNamesMustBeStored) {
  ASSERT_TRUE(db_->update_post_builder_type(site_id_, 1, std::string("elementor")));
  // invoke, not invoke_ok: these are errors of the command, not results carrying can_apply false.
  auto fails = [&](const std::string& id) { return invoke("preview_opportunity_apply", {{"opportunityId", id}}); };
  EXPECT_EQ(fails("no-such-id").error(), "Opportunity not found");
  // 99 names no stored post, so each call misses exactly one record.
  EXPECT_EQ(fails(opportunity(99, 2, "compost")).error(), "Source post not found");
  EXPECT_EQ(fails(opportunity(1, 99, "compost")).error(), "Target post not found")
      << "both posts are loaded before the builder is looked at";
}

}  // namespace
}  // namespace tavrin::commands
