// sync_and_analyze_site against the real WordPress of the test services, with the Ollama
// test double as the configured provider (embeddings count words, the chat model names a
// phrase of the source). The fixture's posts are too short to link from, so the test
// publishes four longer posts first and deletes them again afterwards; the site itself is
// only read.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "commands/command_fixture.h"
#include "commands/sync.h"
#include "support/anchor_request.h"
#include "support/fake_ollama.h"
#include "support/fake_vectors.h"
#include "support/log_capture.h"
#include "support/real_wordpress.h"
#include "support/wordpress_changes.h"
#include "utils/text.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;

// Sync commands are registered against the fake Ollama. SetUp publishes the long posts and
// TearDown takes them down again.
class SyncRealTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    // The base setup runs first because registry_ and db_, used below, come from it.
    CommandTest::SetUp();
    auto found = tavrin::testing::real_wordpress();
    ASSERT_TRUE(found) << found.error();
    wp_ = std::move(*found);

    ollama_.set_dimension(768);
    ollama_.set_embedder(tavrin::testing::word_embedding);
    ollama_.set_answer(tavrin::testing::answer_any_request);
    SyncOptions options;
    options.process.endpoints.ollama = ollama_.base_url();
    // Every stage talks to the fake Ollama and allows each attempt 30 seconds.
    options.process.clean_retry.attempt_timeout = 30s;
    options.process.embed_attempt_timeout = 30s;
    options.analyze.endpoints.ollama = ollama_.base_url();
    options.analyze.anchor_retry.attempt_timeout = 30s;
    options.site_analysis.attempt_timeout = 30s;
    register_sync_commands(registry_, options);
    // Without the "ollama" provider setting, the sync would not use the endpoints registered
    // above.
    ASSERT_TRUE(db_->set_setting("ai_provider", "ollama"));

    // This is kept in an optional so TearDown undoes changes only if SetUp got this far.
    changes_.emplace(wp_);
    created_ = changes_->publish_long_posts();
    // An id of zero or below means a publish failed.
    for (auto id : created_) ASSERT_GT(id, 0);
  }

  void TearDown() override {
    // WordPress is put back before the base fixture is torn down.
    if (changes_) changes_->undo();
    CommandTest::TearDown();
  }

  // What the run logged at info and above, for a failure's message.
  std::string log_lines() const {
    std::string lines;
    for (const auto& entry : log_.entries()) {
      // Only info and higher levels are kept, so a failure message stays readable.
      if (entry.level == "TRACE" || entry.level == "DEBUG") continue;
      lines += logging::format_line(entry, false) + "\n";
    }
    return lines;
  }

  tavrin::testing::LogCapture log_;
  tavrin::testing::RealWordPress wp_;
  std::optional<tavrin::testing::WordPressChanges> changes_;
  tavrin::testing::FakeOllama ollama_;
  std::vector<std::int64_t> created_;
};

TEST_F(SyncRealTest, AWholeSyncEndsWithOpportunitiesBetweenPublishedPosts) {
  auto site = invoke_ok("add_site", {{"request",
                                      {{"name", "Real WordPress"},
                                       {"url", wp_.url},
                                       {"username", wp_.user},
                                       {"app_password", wp_.app_password}}}});
  ASSERT_TRUE(site.is_object());
  std::string site_id = site["id"];

  auto result = invoke("sync_and_analyze_site", {{"siteId", site_id}});
  ASSERT_TRUE(result) << result.error();
  // Every fixture post and page plus each long post published in SetUp must be crawled and
  // processed.
  const auto published = wp_.posts.size() + wp_.pages.size() + created_.size();
  EXPECT_EQ((*result)["posts_crawled"], published);
  EXPECT_EQ((*result)["posts_processed"], published);
  EXPECT_EQ((*result)["site_profile"]["niche"], "home gardening");

  std::set<std::int64_t> published_ids(created_.begin(), created_.end());
  for (const auto* list : {&wp_.posts, &wp_.pages}) {
    for (const auto& item : *list) published_ids.insert(item.id);
  }
  // The limit of 1000 is meant to take in every pending opportunity, so the count can be compared
  // with the result's.
  auto opportunities = db_->get_opportunities_for_site(site_id, "pending", std::nullopt, 1000).value();
  ASSERT_FALSE(opportunities.empty()) << json::dump(*result) << "\n" << log_lines();
  EXPECT_EQ(static_cast<std::int64_t>(opportunities.size()), (*result)["opportunities_found"].get<std::int64_t>());
  std::set<std::int64_t> sources;
  for (const auto& o : opportunities) {
    sources.insert(o.source_post_id);
    EXPECT_TRUE(published_ids.contains(o.target_post_id)) << o.target_post_id;
    EXPECT_NE(o.target_post_id, o.source_post_id);
    auto source = db_->get_post(site_id, o.source_post_id).value();
    ASSERT_TRUE(source);
    // The keyword must occur in the source's raw content, ignoring case, because that is where the
    // link would go.
    EXPECT_TRUE(utils::find_case_insensitive(source->content_raw, o.keyword))
        << "'" << o.keyword << "' in post " << o.source_post_id;
  }
  // The fixture's short posts must never be sources. Only the long posts published in SetUp may
  // be.
  EXPECT_EQ(sources, std::set<std::int64_t>(created_.begin(), created_.end()))
      << "only the long posts are sources";
  // At least one request must have reached the fake's generate path.
  EXPECT_FALSE(ollama_.requests_to(tavrin::testing::FakeOllama::kGeneratePath).empty());
}

}  // namespace
}  // namespace tavrin::commands
