// analyze_site through the dispatcher with the real engine: a site crawled from the
// WordPress test double, processed against the OpenAI test double (cleaning echoes the
// post, embeddings count words, so posts sharing words find each other), then analysed
// with a chat model that names a phrase of the source chunk.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands/analyze.h"
#include "commands/command_fixture.h"
#include "commands/process.h"
#include "storage/secrets/keys.h"
#include "support/anchor_request.h"
#include "support/fake_openai.h"
#include "support/fake_vectors.h"
#include "support/log_capture.h"
#include "utils/text.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeOpenAI;

// Width of the vectors the OpenAI double returns, handed to it in SetUp before any command runs.
constexpr std::size_t kDimension = 1536;

// A post that shares most of its words with every other post of the site.
std::string garden_post(std::string_view topic_sentence, std::string_view extra = "") {
  std::string html = "<h2>Notes from the garden</h2>\n";
  // Three rounds of the shared paragraph against one topic sentence each make most words common to
  // every post, so under the word-count embedder each post lies close to all the others.
  for (int i = 0; i < 3; ++i) {
    html += "<p>Every garden bed needs good soil with steady water and plenty of sunlight through the long "
            "growing season, and patient gardeners plan their beds ahead.</p>\n";
    html += "<p>" + std::string(topic_sentence) + "</p>\n";
  }
  // The extra markup goes after the repeated body; only the tomato post uses it, for its link to
  // post 2.
  return html + std::string(extra);
}

class AnalyzeTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The double is set up before the commands are registered and before any post is processed or
    // analysed.
    openai_.set_dimension(kDimension);
    openai_.set_embedder(tavrin::testing::word_embedding);
    // Chat answers go through answer() so that one anchor request can fail while the rest succeed.
    openai_.set_chat_answer([this](std::string_view prompt) { return answer(prompt); });
    ProcessOptions process;
    process.endpoints.openai = openai_.base_url();
    process.clean_retry.attempt_timeout = 10s;
    // Retry sleeps do nothing, so a failed attempt is retried without waiting.
    process.clean_retry.sleep = [](std::chrono::milliseconds) {};
    process.embed_attempt_timeout = 10s;
    process.embed_sleep = [](std::chrono::milliseconds) {};
    register_process_commands(registry_, process);
    AnalyzeOptions analyze;
    analyze.endpoints.openai = openai_.base_url();
    analyze.anchor_retry.attempt_timeout = 10s;
    analyze.anchor_retry.sleep = [](std::chrono::milliseconds) {};
    register_analyze_commands(registry_, analyze);
    // The double's key is stored as the OpenAI provider secret; the ASSERT stops SetUp when the
    // store refuses it.
    ASSERT_TRUE(storage::SecretStore::set(*db_, storage::provider_api_key("openai"), openai_.api_key()));

    // The "?p=2" link makes post 1 already point at post 2, which the first test expects to rule
    // out the (1, 2) pair.
    wp_.add_post(1, "Tomatoes", garden_post("Tomato vines want deep watering and a sturdy cane to climb.",
                                            "<p>Read <a href=\"" + wp_.base_url() +
                                                "/?p=2\">how compost feeds the soil</a> first.</p>\n"));
    wp_.add_post(2, "Compost", garden_post("Compost heaps turn kitchen scraps into crumbly dark humus."));
    wp_.add_post(3, "Watering", garden_post("Watering cans and soaker hoses keep roots moist in dry spells."));
    wp_.add_post(4, "Mulch", garden_post("Mulch of straw or bark keeps weeds down and moisture in."));
    wp_.add_post(5, "Seeds", garden_post("Seeds sown in warm trays sprout within a week or two."));
  }

  // A model that names a phrase of the source, but answers nonsense when asked to link
  // the tomato post to the mulch post.
  std::string answer(std::string_view prompt) {
    auto request = tavrin::testing::read_anchor_request(prompt);
    // Only the request that carries the Mulch title together with the tomato source text gets an
    // answer that is not a phrase.
    if (request && request->title == "Mulch" && request->source.find("Tomato vines") != std::string::npos) {
      return "Sorry, I cannot help with that.";
    }
    // Every other request gets a phrase taken from its source chunk.
    return tavrin::testing::answer_any_request(prompt);
  }

  std::string processed_site() {
    std::string id = add_site(wp_);
    invoke_ok("crawl_site", {{"siteId", id}});
    auto processed = invoke_ok("process_and_embed_site", {{"siteId", id}});
    // All five posts must be processed with no failed chunk before an analysis result can be
    // trusted.
    EXPECT_EQ(processed["posts_processed"], 5);
    EXPECT_EQ(processed["chunks_failed"], 0);
    return id;
  }

  std::vector<storage::models::Opportunity> with_status(const std::string& site_id, const std::string& status) {
    // Up to 1000 opportunities of one status, with the third filter left empty; value() throws on
    // a storage error.
    return db_->get_opportunities_for_site(site_id, status, std::nullopt, 1000).value();
  }

  tavrin::testing::FakeWordPress wp_;
  FakeOpenAI openai_;
};

TEST_F(AnalyzeTest, AProcessedSiteGetsOpportunitiesOnlyWhereTheyCanBeApplied) {
  std::string site_id = processed_site();
  tavrin::testing::LogCapture logs;
  auto result = invoke_ok("analyze_site", {{"siteId", site_id}});
  auto pending = with_status(site_id, "pending");
  ASSERT_FALSE(pending.empty());
  // The whole dump is compared, so key order and the absence of extra keys are checked too;
  // chunks_searched is copied from the result, and only its lower bound is tested below.
  EXPECT_EQ(json::dump(result), R"({"site_id":")" + site_id + R"(","opportunities_found":)" +
                                    std::to_string(pending.size()) + R"(,"posts_analyzed":5,"chunks_searched":)" +
                                    std::to_string(result["chunks_searched"].get<int>()) + "}");
  // Five posts that each find the four others give at least 5 × 4 = 20 searched chunks.
  EXPECT_GE(result["chunks_searched"].get<int>(), 20) << "every post finds the four others";

  std::set<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const auto& o : pending) {
    EXPECT_NE(o.source_post_id, o.target_post_id);
    // emplace returns false for a pair already in the set, so a duplicate source and target fails
    // here.
    EXPECT_TRUE(pairs.emplace(o.source_post_id, o.target_post_id).second) << "one opportunity per pair";
    auto source = db_->get_post(site_id, o.source_post_id).value().value();
    // The keyword has to appear in the raw content of the source post, ignoring case.
    EXPECT_TRUE(utils::find_case_insensitive(source.content_raw, o.keyword)) << o.keyword;
    ASSERT_TRUE(o.score);
    // The score lies in (0.15, 0.95].
    EXPECT_GT(*o.score, 0.15);
    EXPECT_LE(*o.score, 0.95);
  }
  EXPECT_FALSE(pairs.contains({1, 2})) << "the tomato post links to the compost post already";
  EXPECT_FALSE(pairs.contains({1, 4})) << "that anchor request failed";
  EXPECT_TRUE(pairs.contains({1, 3}));
  EXPECT_TRUE(pairs.contains({1, 5}));
  // (2, 4) has the same target as the failed (1, 4), so this shows a failed answer removes only
  // its own pair.
  EXPECT_TRUE(pairs.contains({2, 4})) << "the failure dropped only its own candidate";
  EXPECT_TRUE(pairs.contains({2, 1}));
  EXPECT_TRUE(logs.mentions("LLM anchor discovery failed: Failed to parse LLM response: "));

  auto progress = app_.events_named("analyze_progress");
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(json::dump(progress.front().payload),
            R"({"site_id":")" + site_id + R"(","phase":"analyzing","current":0,"total":5,"message":"Starting analysis..."})");
  // The last progress message carries the same count as the stored pending rows.
  EXPECT_EQ(progress.back().payload["message"], "Complete! Found " + std::to_string(pending.size()) + " opportunities");
  auto created = app_.events_named("opportunities_created");
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created.back().payload["count"], pending.size());
  // last_job joins the status and the error text with a space; a completed job has no text, hence
  // the trailing space.
  EXPECT_EQ(last_job(site_id, "analyzing"), "completed ");
}

TEST_F(AnalyzeTest, ASecondRunRetiresOnlyThePendingRowsOfTheFirst) {
  std::string site_id = processed_site();
  invoke_ok("analyze_site", {{"siteId", site_id}});
  auto first = with_status(site_id, "pending");
  // At least three rows are needed: two get a decision and at least one stays pending to be
  // retired.
  ASSERT_GE(first.size(), 3u);
  invoke_ok("update_opportunity_status", {{"id", first[0].id}, {"status", "approved"}});
  invoke_ok("update_opportunity_status", {{"id", first[1].id}, {"status", "rejected"}});

  auto second = invoke_ok("analyze_site", {{"siteId", site_id}});
  auto deleted = with_status(site_id, "deleted");
  std::set<std::string> deleted_ids;
  for (const auto& o : deleted) deleted_ids.insert(o.id);
  std::set<std::string> expected;
  // Only rows still pending after the first run, first[2] onward, are expected as deleted.
  for (std::size_t i = 2; i < first.size(); ++i) expected.insert(first[i].id);
  EXPECT_EQ(deleted_ids, expected);
  // Approved and rejected rows keep their status through the second run.
  EXPECT_EQ(db_->get_opportunity(first[0].id).value()->status, "approved");
  EXPECT_EQ(db_->get_opportunity(first[1].id).value()->status, "rejected");
  auto now_pending = with_status(site_id, "pending");
  EXPECT_EQ(static_cast<std::int64_t>(now_pending.size()), second["opportunities_found"].get<std::int64_t>());
  // The second run's pending rows are new, never the retired ones.
  for (const auto& o : now_pending) EXPECT_FALSE(expected.contains(o.id));
}

TEST_F(AnalyzeTest, TheJobSlotIsTakenAndAFailureEndsTheJobWithItsText) {
  std::string site_id = add_site(wp_);
  invoke_ok("crawl_site", {{"siteId", site_id}});
  {
    // A processing job holds the site's single job slot, so analysis is refused while it runs.
    auto busy = state_->start_job(site_id, JobType::Processing);
    ASSERT_TRUE(busy);
    auto refused = invoke("analyze_site", {{"siteId", site_id}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A processing job is already running for this site");
    // A refused start records no analysing job at all.
    EXPECT_EQ(last_job(site_id, "analyzing"), "none");
    // Completing the held job frees the slot for the next call.
    std::move(*busy).complete();
  }
  // The site is crawled but never processed, so analysis has no vectors and fails.
  auto failed = invoke("analyze_site", {{"siteId", site_id}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Vector store error: Vector store not initialized. Please process and embed content first.");
  EXPECT_EQ(last_job(site_id, "analyzing"), "failed " + failed.error());
  // A failed job gives its slot back.
  EXPECT_FALSE(state_->get_active_job(site_id));
}

}  // namespace
}  // namespace tavrin::commands
