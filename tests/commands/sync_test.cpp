// sync_and_analyze_site and get_site_profile through the dispatcher: a site on the
// WordPress test double, the OpenAI test double for embeddings and chat (cleaning echoes
// the post, anchors name a phrase of the source, the site is described as a gardening
// blog), and the real vector engine in the test's directory.
#include <gtest/gtest.h>

#include <set>

#include "commands/command_fixture.h"
#include "commands/sync.h"
#include "prompts/site_analyzer.h"
#include "storage/secrets/keys.h"
#include "support/anchor_request.h"
#include "support/fake_openai.h"
#include "support/fake_vectors.h"
#include "support/log_capture.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeFault;
using tavrin::testing::FakeOpenAI;
using tavrin::testing::LogCapture;

// Embedding size given to the OpenAI test double.
constexpr std::size_t kDimension = 1536;

// Post body: an h2 and then, three times, a shared paragraph followed by the topic sentence;
// "garden" is in the heading and in every shared paragraph, which the all-refused embedding test
// relies on.
std::string garden_post(std::string_view topic_sentence) {
  std::string html = "<h2>Notes from the garden</h2>\n";
  for (int i = 0; i < 3; ++i) {
    html += "<p>Every garden bed needs good soil with steady water and plenty of sunlight through the long "
            "growing season, and patient gardeners plan their beds ahead.</p>\n";
    html += "<p>" + std::string(topic_sentence) + "</p>\n";
  }
  return html;
}

// One sync_progress payload reduced to the fields the tests compare.
struct Step {
  std::string step;
  std::uint32_t step_num;
  std::uint32_t current;
  std::uint32_t total;
  std::string message;
};

class SyncTest : public testing::CommandTest {
 protected:
  // Wires the sync commands to the test doubles: every sleep is a no-op so retries do not wait,
  // and each attempt may take up to 10s.
  void SetUp() override {
    CommandTest::SetUp();
    openai_.set_dimension(kDimension);
    openai_.set_embedder(tavrin::testing::word_embedding);
    // Only the site analysis prompt can be overridden, and only when site_analysis_reply_ is set;
    // every other prompt gets the generic test answer.
    openai_.set_chat_answer([this](std::string_view prompt) {
      if (site_analysis_reply_ && prompt.starts_with(prompts::SITE_ANALYZER_PROMPT)) return *site_analysis_reply_;
      return tavrin::testing::answer_any_request(prompt);
    });
    SyncOptions options;
    options.crawl.sleep = [](std::chrono::milliseconds) {};
    options.process.endpoints.openai = openai_.base_url();
    options.process.clean_retry.attempt_timeout = 10s;
    options.process.clean_retry.sleep = [](std::chrono::milliseconds) {};
    options.process.embed_attempt_timeout = 10s;
    options.process.embed_sleep = [](std::chrono::milliseconds) {};
    options.analyze.endpoints.openai = openai_.base_url();
    options.analyze.anchor_retry.attempt_timeout = 10s;
    options.analyze.anchor_retry.sleep = [](std::chrono::milliseconds) {};
    options.site_analysis.attempt_timeout = 10s;
    options.site_analysis.sleep = [](std::chrono::milliseconds) {};
    register_sync_commands(registry_, options);
    // The stored OpenAI key makes a provider available; one test deletes it to show the fallback.
    ASSERT_TRUE(storage::SecretStore::set(*db_, storage::provider_api_key("openai"), openai_.api_key()));

    // Four items, the fourth a page, all posted before the site is added.
    wp_.add_post(1, "Tomatoes", garden_post("Tomato vines want deep watering and a sturdy cane to climb."));
    wp_.add_post(2, "Compost", garden_post("Compost heaps turn kitchen scraps into crumbly dark humus."));
    wp_.add_post(3, "Watering", garden_post("Watering cans and soaker hoses keep roots moist in dry spells."));
    wp_.add_post(4, "About us", garden_post("We are three gardeners who write about what grows for us."), "page");
    site_id_ = add_site(wp_, "Green Thumbs");
  }

  CommandResult sync() { return invoke("sync_and_analyze_site", {{"siteId", site_id_}}); }

  // Events from index from onward, so a second sync can be read alone; each payload must name this
  // site, have phase equal to step, and report 4 total steps.
  std::vector<Step> steps(std::size_t from = 0) const {
    std::vector<Step> steps;
    auto events = app_.events_named("sync_progress");
    for (std::size_t i = from; i < events.size(); ++i) {
      const auto& p = events[i].payload;
      EXPECT_EQ(p["site_id"], site_id_);
      EXPECT_EQ(p["phase"], p["step"]);
      EXPECT_EQ(p["total_steps"], 4);
      steps.push_back({p["step"], p["step_num"], p["current"], p["total"], p["message"]});
    }
    return steps;
  }

  // The step names in order, each run of equal names given once.
  static std::vector<std::string> step_names(const std::vector<Step>& steps) {
    std::vector<std::string> names;
    // Collapses runs: crawling, crawling, processing, crawling gives crawling, processing,
    // crawling.
    for (const auto& s : steps) {
      if (names.empty() || names.back() != s.step) names.push_back(s.step);
    }
    return names;
  }

  tavrin::testing::FakeWordPress wp_;
  FakeOpenAI openai_;
  // Set means the site analysis gets this text instead of the test double's gardening description.
  std::optional<std::string> site_analysis_reply_;
  std::string site_id_;
};

// A full sync: the result echoes four posts crawled and processed, the opportunity count in the
// database, and a profile built from the gardening description.
TEST_F(SyncTest, AWholeSyncRunsTheFourStepsAndReportsEachUnderItsName) {
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  auto opportunities = db_->count_opportunities_for_site(site_id_, "pending").value();
  ASSERT_GT(opportunities, 0);
  EXPECT_EQ(json::dump(*result),
            R"({"site_id":")" + site_id_ + R"(","posts_crawled":4,"posts_processed":4,"chunks_embedded":)" +
                std::to_string((*result)["chunks_embedded"].get<int>()) + R"(,"opportunities_found":)" +
                std::to_string(opportunities) +
                R"(,"site_profile":{"detected_type":"blog","niche":"home gardening","audience":"beginners",)"
                R"("tone":"friendly","themes":"vegetables, soil"}})");
  EXPECT_GE((*result)["chunks_embedded"].get<int>(), 4);

  auto all = steps();
  // Seven names under four step numbers: embedding and indexing sit between processing and
  // profiling, and the step numbers never decrease.
  EXPECT_EQ(step_names(all), (std::vector<std::string>{"crawling", "processing", "embedding", "indexing", "profiling",
                                                        "analyzing", "complete"}));
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].step_num, all[i].step_num);
  // Formats the first event of a step as "step_num current total message", or "none" when the step
  // never appears.
  auto opener = [&](std::string_view name) {
    auto found = std::find_if(all.begin(), all.end(), [&](const Step& s) { return s.step == name; });
    return found == all.end() ? std::string("none")
                              : fmt::format("{} {} {} {}", found->step_num, found->current, found->total,
                                            found->message);
  };
  EXPECT_EQ(opener("crawling"), "1 0 0 Fetching content from WordPress...");
  EXPECT_EQ(opener("processing"), "2 0 0 Processing and embedding content...");
  EXPECT_EQ(opener("profiling"), "3 0 0 Analyzing site characteristics...");
  EXPECT_EQ(opener("analyzing"), "4 0 0 Finding link opportunities...");
  auto messages = [&](std::string_view name) {
    std::vector<std::string> texts;
    for (const auto& s : all) {
      if (s.step == name) texts.push_back(s.message);
    }
    return texts;
  };
  EXPECT_EQ(messages("crawling").back(), "Crawl complete!");
  EXPECT_EQ(messages("processing")[1], "Preparing posts...");
  EXPECT_EQ(messages("processing")[2], "Processing 4 posts...");
  EXPECT_EQ(messages("analyzing")[1], "Starting analysis...");
  EXPECT_EQ(messages("analyzing").back(), "Complete! Found " + std::to_string(opportunities) + " opportunities");
  // "complete" appears once: the processing work's own closing report does not come through as a
  // second "complete".
  ASSERT_EQ(messages("complete").size(), 1u) << "the processing work's own closing report is not forwarded";
  const auto& last = all.back();
  // The final event is step 4 with current and total both equal to the opportunity count.
  EXPECT_EQ(fmt::format("{} {} {} {}", last.step_num, last.current, last.total, last.message),
            fmt::format("4 {} {} Found {} link opportunities!", opportunities, opportunities, opportunities));
  EXPECT_FALSE(app_.events_named("opportunities_created").empty());
  EXPECT_TRUE(app_.events_named("process_progress").empty()) << "the sync reports as sync_progress only";
  EXPECT_TRUE(app_.events_named("analyze_progress").empty());
  // last_job joins status and error with a space; an empty error leaves "completed ".
  EXPECT_EQ(last_job(site_id_, "syncing"), "completed ");

  auto profile = invoke_ok("get_site_profile", {{"siteId", site_id_}});
  EXPECT_EQ(profile["detected_type"], "blog");
  EXPECT_EQ(profile["themes"], "vegetables, soil");
  EXPECT_EQ(profile["ai_confidence"], 0.9);
}

// A second sync with nothing changed processes and embeds nothing and skips the embedding and
// indexing steps, but still profiles and finds opportunities.
TEST_F(SyncTest, ASyncWithNothingChangedStillProfilesAndAnalyses) {
  ASSERT_TRUE(sync());
  auto from = app_.events_named("sync_progress").size();
  auto again = sync();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["posts_processed"], 0);
  EXPECT_EQ((*again)["chunks_embedded"], 0);
  EXPECT_GT((*again)["opportunities_found"].get<int>(), 0);
  EXPECT_EQ(step_names(steps(from)),
            (std::vector<std::string>{"crawling", "processing", "profiling", "analyzing", "complete"}));
}

// A 500 from the posts endpoint ends the sync during crawling; the job row stores the same text
// and the job slot is released.
TEST_F(SyncTest, AFailingCrawlEndsTheSyncWithTheCrawlsText) {
  wp_.add_fault("/wp-json/wp/v2/posts", FakeFault::answer(500, R"({"code":"oops"})"));
  auto failed = sync();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to fetch posts: ")) << failed.error();
  EXPECT_EQ(last_job(site_id_, "syncing"), "failed " + failed.error());
  EXPECT_EQ(step_names(steps()), std::vector<std::string>{"crawling"});
  EXPECT_FALSE(state_->get_active_job(site_id_));
}

// Every chunk contains "garden" and is refused, so processing fails with "All N chunks failed..."
// and no profile is written.
TEST_F(SyncTest, EmbeddingsAllRefusedStopTheSyncBeforeProfiling) {
  openai_.refuse_inputs_containing("garden");
  auto failed = sync();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Processing failed: All ")) << failed.error();
  EXPECT_NE(failed.error().find(" chunks failed to embed. Check your API key and provider settings."),
            std::string::npos);
  EXPECT_EQ(last_job(site_id_, "syncing"), "failed " + failed.error());
  auto names = step_names(steps());
  EXPECT_EQ(std::count(names.begin(), names.end(), "profiling"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "analyzing"), 0);
  EXPECT_FALSE(invoke_ok("get_site_profile", {{"siteId", site_id_}}).is_object()) << "no profile was stored";
}

// Post 5's chunks are always refused, but the site already has embeddings from the first sync, so
// each run only warns and goes on; post 5 is tried again on the second run, so the warning appears
// twice.
TEST_F(SyncTest, AChunkRefusedEveryTimeDoesNotStopTheSyncOfASiteWithEmbeddings) {
  ASSERT_TRUE(sync());
  wp_.add_post(5, "Slugs", garden_post("Slugs leave silver trails across the lettuce at night."));
  openai_.refuse_inputs_containing("Slugs leave silver trails");
  LogCapture logs;
  for (int run = 0; run < 2; ++run) {
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["chunks_embedded"], 0);
    EXPECT_GT((*result)["opportunities_found"].get<int>(), 0);
  }
  auto entries = logs.entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const logging::LogEntry& e) {
                            return e.level == "WARN" &&
                                   e.message ==
                                       "Processing completed with warnings: All 1 chunks failed to embed. Check your "
                                       "API key and provider settings.";
                          }),
            2)
      << "both runs warn and go on";
}

// An unparseable site description leaves the heuristic profile ("portfolio", AI fields null) and
// the sync still succeeds.
TEST_F(SyncTest, AFailedSiteDescriptionLeavesTheHeuristicProfile) {
  site_analysis_reply_ = "I would rather not say.";
  LogCapture logs;
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(json::dump((*result)["site_profile"]),
            R"({"detected_type":"portfolio","niche":null,"audience":null,"tone":null,"themes":null})");
  EXPECT_TRUE(logs.contains("AI site analysis failed (using heuristics): Failed to parse AI response as valid JSON"));
  auto profile = invoke_ok("get_site_profile", {{"siteId", site_id_}});
  EXPECT_EQ(profile["detected_type"], "portfolio");
  EXPECT_TRUE(profile["ai_confidence"].is_null());
}

// Without a key the profile is rebuilt heuristically, replacing the earlier AI row, and then the
// analysis step fails the sync with the provider error.
TEST_F(SyncTest, WithoutAProviderAnUnchangedSiteIsProfiledAndThenTheAnalysisFails) {
  ASSERT_TRUE(sync());
  ASSERT_TRUE(storage::SecretStore::delete_secret(*db_, storage::provider_api_key("openai")));
  LogCapture logs;
  auto failed = sync();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "AI provider error: OpenAI API key not configured. Please add it in Settings.");
  EXPECT_TRUE(logs.contains("No AI provider configured, using heuristic profiling"));
  auto profile = invoke_ok("get_site_profile", {{"siteId", site_id_}});
  EXPECT_EQ(profile["detected_type"], "portfolio");
  EXPECT_TRUE(profile["niche"].is_null()) << "the earlier AI fields are gone with the replaced row";
}

// While a syncing job holds the slot, a second sync is refused before any progress event is sent.
TEST_F(SyncTest, TheJobSlotKeepsASecondSyncOutAndAnUnknownSiteFails) {
  {
    auto running = state_->start_job(site_id_, JobType::Syncing);
    ASSERT_TRUE(running);
    auto refused = sync();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A syncing job is already running for this site");
    EXPECT_TRUE(app_.events_named("sync_progress").empty());
    std::move(*running).complete();
  }
  // The job record of an unknown site cannot be written, so the command stops there; the
  // workflow itself says why.
  auto refused = invoke("sync_and_analyze_site", {{"siteId", "nowhere"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to persist job: FOREIGN KEY constraint failed");
  // Called directly, the workflow reports the unknown site itself; get_site_profile gives null for
  // it.
  auto missing = sync_internal(*state_, app_, "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Site not found");
  EXPECT_EQ(invoke_ok("get_site_profile", {{"siteId", "nowhere"}}), nullptr);
}

}  // namespace
}  // namespace tavrin::commands
