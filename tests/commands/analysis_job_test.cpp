// The analysis body with a scripted chat model and a scripted search: posts, chunks,
// embeddings and links are written straight into the database, and each chunk's search
// answers with hits of exactly chosen similarities.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "analyzer/opportunity_score.h"
#include "commands/analysis_job.h"
#include "commands/command_fixture.h"
#include "support/anchor_request.h"
#include "support/log_capture.h"
#include "support/scripted_provider.h"
#include "utils/text.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using storage::models::Opportunity;
using tavrin::testing::LogCapture;
using tavrin::testing::ScriptedProvider;

const std::string kSite = "s1";

// One call of the progress callback, recorded so a test can compare the whole sequence of reports.
struct Report {
  std::string phase;
  std::uint32_t current;
  std::uint32_t total;
  std::string message;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "(" << r.phase << ", " << r.current << ", " << r.total << ", " << r.message << ")";
}

// A search hit that points at post_id with an exact similarity. Its content defaults to a
// placeholder.
vector::ChunkSearchResult hit(std::int64_t post_id, float similarity, std::string content = "target text") {
  vector::ChunkSearchResult result;
  result.post_id = post_id;
  result.similarity = similarity;
  result.content = std::move(content);
  return result;
}

// The title of the target an anchor request asks about.
std::string requested_title(std::string_view prompt) {
  auto request = tavrin::testing::read_anchor_request(prompt);
  return request ? request->title : std::string();
}

class AnalysisJobTest : public testing::CommandTest {
 protected:
  // The site row must exist before posts and chunks are stored for it. A no-op sleep keeps retries
  // from delaying the run. A 10s attempt timeout leaves room for scripted providers that wait on
  // each other.
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_TRUE(db_->create_site(
        {kSite, "Site", "https://site.example", "admin", "[stored]", std::nullopt, "2026-01-01T00:00:00+00:00"}));
    options_.anchor_retry.attempt_timeout = 10s;
    options_.anchor_retry.sleep = [](std::chrono::milliseconds) {};
  }

  // A post of `words` stored words, titled "Post {id}", whose HTML is `html`.
  void add_post(std::int64_t id, std::int32_t words, std::string html = "<p>Nothing here.</p>") {
    storage::models::Post post;
    post.id = id;
    post.site_id = kSite;
    post.post_type = "post";
    post.title = "Post " + std::to_string(id);
    post.permalink = "https://site.example/p" + std::to_string(id);
    post.content_raw = std::move(html);
    post.word_count = words;
    ASSERT_TRUE(db_->upsert_post(post));
  }

  // A chunk with (unless `embedded` is false) an embedding that names it, so that the
  // scripted search can tell which chunk it is asked about.
  void add_chunk(std::int64_t post_id, std::int32_t index, std::string content, std::int32_t words = 120,
                 bool embedded = true) {
    storage::models::Chunk chunk;
    // The chunk id comes from vector::chunk_id. For site s1, post 1, chunk 0 it reads s1_1_0, as
    // the search-failure log expects.
    chunk.id = vector::chunk_id(kSite, post_id, index);
    chunk.site_id = kSite;
    chunk.post_id = post_id;
    chunk.chunk_index = index;
    chunk.content = std::move(content);
    chunk.content_hash = "hash";
    chunk.word_count = words;
    chunk.created_at = "2026-01-01T00:00:00+00:00";
    ASSERT_TRUE(db_->create_chunk(chunk));
    if (!embedded) return;
    ASSERT_TRUE(db_->create_chunk_embedding(
        {chunk.id, {static_cast<float>(post_id), static_cast<float>(index)}, "model", 2, chunk.created_at}));
  }

  // Records an existing link from source to target. The analysis then skips that target for that
  // source.
  void add_link(std::int64_t source, std::int64_t target) {
    ASSERT_TRUE(db_->create_existing_link({"link-" + std::to_string(source) + "-" + std::to_string(target), kSite,
                                           source, target, "https://site.example/p" + std::to_string(target),
                                           "text", true, "2026-01-01T00:00:00+00:00"}));
  }

  // Each such row links post 1 to post 2 with the given status and score; the posts themselves
  // need not exist.
  void add_opportunity(const std::string& id, const std::string& status, double score = 0.5) {
    ASSERT_TRUE(db_->create_opportunity(
        {id, kSite, 1, 2, "keyword", std::nullopt, score, std::nullopt, status, "2026-01-01T00:00:00+00:00",
         std::nullopt}));
  }

  // What the search of chunk (post, index) answers.
  void set_hits(std::int64_t post_id, std::int32_t index, Result<std::vector<vector::ChunkSearchResult>> hits) {
    hits_[{post_id, index}] = std::move(hits);
  }

  // The returned search reads the chunk's key back from the first two floats of the query
  // embedding. It records that key with the exclude list, then answers with the scripted hits, or
  // with no hits for an unknown chunk. It checks the site and a limit of 10 on every call, and it
  // reads and writes the shared maps under mutex_.
  ChunkSearch search() {
    return [this](std::string_view site, std::vector<float> query, std::size_t limit,
                  std::vector<std::int64_t> exclude) -> Result<std::vector<vector::ChunkSearchResult>> {
      EXPECT_EQ(site, kSite);
      EXPECT_EQ(limit, 10u);
      std::lock_guard lock(mutex_);
      auto key = std::pair{static_cast<std::int64_t>(query.at(0)), static_cast<std::int32_t>(query.at(1))};
      searches_.push_back({key, exclude});
      auto found = hits_.find(key);
      if (found == hits_.end()) return std::vector<vector::ChunkSearchResult>{};
      return found->second;
    };
  }

  // Runs the whole analysis with the scripted search and a progress callback that appends each
  // report to reports_.
  Result<AnalyzeResult> run(const ai::AIProvider& provider) {
    return find_opportunities(
        *state_, app_, kSite, provider, search(),
        [this](std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message) {
          reports_.push_back({std::string(phase), current, total, std::string(message)});
        },
        options_);
  }

  // Reads up to 10000 rows of one status. A failed read is reported and gives an empty list.
  std::vector<Opportunity> with_status(const std::string& status) {
    auto rows = db_->get_opportunities_for_site(kSite, status, std::nullopt, 10000);
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<Opportunity>());
  }

  // emplace keeps the first row for each target, so a second row for the same target would not
  // appear here.
  std::map<std::int64_t, Opportunity> pending_by_target() {
    std::map<std::int64_t, Opportunity> by_target;
    for (auto& o : with_status("pending")) by_target.emplace(o.target_post_id, o);
    return by_target;
  }

  // The keywords of the stored opportunities in the order they were written.
  std::vector<std::string> keywords_in_write_order() {
    auto locked = db_->conn();
    auto rows = (*locked)->query_all("SELECT keyword FROM opportunities WHERE status = 'pending' ORDER BY rowid",
                                     [](storage::db::RowReader& r) { return r.text(0); });
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<std::string>());
  }

  AnalyzeOptions options_;
  std::map<std::pair<std::int64_t, std::int32_t>, Result<std::vector<vector::ChunkSearchResult>>> hits_;
  std::mutex mutex_;
  std::vector<std::pair<std::pair<std::int64_t, std::int32_t>, std::vector<std::int64_t>>> searches_;
  std::vector<Report> reports_;
};

// A model that names a phrase of the source for every target.
ScriptedProvider phrase_model() {
  return ScriptedProvider([](std::string_view prompt, const utils::CallLimits&) -> Result<std::string> {
    return tavrin::testing::answer_anchor_request(prompt);
  });
}

// Only post 1 has chunks, so it is the only source searched. Posts 5 and 6 show that 50 target
// words are enough and 49 are not.
TEST_F(AnalysisJobTest, HitsAreFilteredInOrderAndTheFirstFiveTargetsInDiscoveryOrderAreAsked) {
  add_post(1, 150, "<p>Tomatoes need deep watering in summer.</p><p>Compost feeds the soil every spring.</p>");
  for (std::int64_t id : {2, 3, 4, 7, 8, 9, 10, 11}) add_post(id, 200);
  add_post(5, 49);
  add_post(6, 50);
  add_link(1, 7);
  add_chunk(1, 0, "Tomatoes need deep watering in summer.", 120);
  add_chunk(1, 1, "Compost feeds the soil every spring.", 300);
  // The largest float below 0.4. Post 3, at exactly 0.4, is kept, and post 4 is dropped.
  const float below = std::nextafter(0.4F, 0.0F);
  set_hits(1, 0,
           std::vector{hit(2, 0.9F), hit(3, 0.4F), hit(4, below), hit(99, 0.9F), hit(5, 0.9F), hit(6, 0.9F),
                       hit(7, 0.95F)});
  set_hits(1, 1, std::vector{hit(2, 0.99F), hit(8, 0.8F), hit(9, 0.8F), hit(10, 0.8F), hit(11, 0.8F)});

  auto model = phrase_model();
  auto result = run(model);
  ASSERT_TRUE(result) << result.error();
  // Five opportunities come from one analyzed post. The 12 equals the hits the searches returned,
  // 7 + 5.
  EXPECT_EQ(*result, (AnalyzeResult{kSite, 5, 1, 12}));

  std::set<std::string> asked;
  for (const auto& prompt : model.prompts()) asked.insert(requested_title(prompt));
  EXPECT_EQ(asked, (std::set<std::string>{"Post 2", "Post 3", "Post 6", "Post 8", "Post 9"}))
      << "4 is below 0.4, 99 no post, 5 too short, 7 linked already; 10 and 11 come after the first five";
  EXPECT_EQ(model.calls(), 5u);
  ASSERT_EQ(searches_.size(), 2u);
  // Each search excludes the source's own post.
  for (const auto& [chunk, exclude] : searches_) EXPECT_EQ(exclude, std::vector<std::int64_t>{1});

  auto stored = pending_by_target();
  ASSERT_EQ(stored.size(), 5u);
  // Post 2 came first from chunk 0; the more similar hit of chunk 1 does not replace it.
  const auto& first = stored.at(2);
  EXPECT_EQ(first.source_post_id, 1);
  // The score uses the hit's similarity, the word count of the chunk the hit came from, and the
  // target's stored word count.
  EXPECT_EQ(first.score, analyzer::opportunity_score(0.9F, first.keyword, 120, 200));
  EXPECT_EQ(first.context, "Tomatoes need deep watering in summer.");
  EXPECT_EQ(stored.at(3).score, analyzer::opportunity_score(0.4F, stored.at(3).keyword, 120, 200));
  EXPECT_EQ(stored.at(8).score, analyzer::opportunity_score(0.8F, stored.at(8).keyword, 300, 200));
  EXPECT_EQ(stored.at(8).context, "Compost feeds the soil every spring.");
  for (const auto& [target, o] : stored) {
    EXPECT_EQ(o.status, "pending");
    EXPECT_EQ(o.ai_reasoning, "names the target's topic");
    EXPECT_EQ(o.applied_at, std::nullopt);
    // Each stored id is 36 characters long.
    EXPECT_EQ(o.id.size(), 36u);
  }
}

TEST_F(AnalysisJobTest, AnAnchorIsStoredOnlyWhenItPassesTheChecksInOrder) {
  const std::string chunk =
      "## Deep Watering\n"
      "Tomatoes need deep watering in summer, and a thick mulch keeps the roots cool.\n"
      "COMPOST TEA\n"
      "Brew compost tea weekly for the beds beside the greenhouse door.";
  add_post(1, 150,
           "<h2>Deep Watering</h2><p>Tomatoes need deep watering in summer, and a thick "
           "<a href=\"/mulch\">mulch</a> keeps the roots cool.</p><h3>COMPOST TEA</h3>"
           "<p>Brew <em>compost tea</em> weekly for the beds beside the greenhouse door.</p>");
  // Only post 6's upper-case phrase from the body survives. This shows the checks compare without
  // regard to letter case, while the keyword keeps the model's spelling.
  add_chunk(1, 0, chunk);
  for (std::int64_t id = 2; id <= 6; ++id) add_post(id, 200);
  set_hits(1, 0, std::vector{hit(2, 0.9F), hit(3, 0.9F), hit(4, 0.9F), hit(5, 0.9F), hit(6, 0.9F)});
  std::map<std::string, std::string> replies = {
      {"Post 2", tavrin::testing::anchor_reply("Deep watering")},        // in a heading and in the body
      {"Post 3", tavrin::testing::anchor_reply("compost tea")},          // in an all-capitals line
      {"Post 4", tavrin::testing::anchor_reply("mulch")},                // only inside a link in the HTML
      {"Post 5", tavrin::testing::anchor_reply("rain barrel")},          // nowhere in the chunk
      {"Post 6", R"({"anchor": "THE ROOTS COOL", "confidence": 0.8})"},  // other letter case, no reasoning
  };
  ScriptedProvider model([&](std::string_view prompt, const utils::CallLimits&) -> Result<std::string> {
    return replies.at(requested_title(prompt));
  });
  LogCapture logs;
  auto result = run(model);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->opportunities_found, 1);

  auto stored = pending_by_target();
  ASSERT_EQ(stored.size(), 1u);
  const auto& accepted = stored.begin()->second;
  EXPECT_EQ(accepted.target_post_id, 6);
  EXPECT_EQ(accepted.keyword, "THE ROOTS COOL") << "stored as the model wrote it";
  EXPECT_EQ(accepted.ai_reasoning, "");
  // The context is cut from the Markdown chunk around the anchor, not from the HTML.
  EXPECT_EQ(accepted.context, utils::extract_context(chunk, "THE ROOTS COOL", 100));
  EXPECT_TRUE(accepted.context && accepted.context->starts_with("## Deep Watering\nTomatoes")) << *accepted.context;

  EXPECT_TRUE(logs.contains("Rejecting anchor 'Deep watering' - appears in heading"));
  EXPECT_TRUE(logs.contains("Rejecting anchor 'compost tea' - appears in heading"));
  EXPECT_TRUE(logs.contains(
      "Rejecting anchor 'mulch' - not linkable in source HTML (already in a link or tag)"));
  EXPECT_TRUE(logs.contains("LLM returned anchor 'rain barrel' not found in source chunk"));
}

TEST_F(AnalysisJobTest, AFailedRequestDropsOnlyItsCandidateAndAllFailedFailsTheRun) {
  add_post(1, 150, "<p>Tomatoes need deep watering in summer.</p>");
  add_chunk(1, 0, "Tomatoes need deep watering in summer.");
  for (std::int64_t id = 2; id <= 4; ++id) add_post(id, 200);
  set_hits(1, 0, std::vector{hit(2, 0.9F), hit(3, 0.9F), hit(4, 0.9F)});

  const std::string refused = "OpenAI API error (401 Unauthorized): invalid key";
  ScriptedProvider one_fails([&](std::string_view prompt, const utils::CallLimits&) -> Result<std::string> {
    if (requested_title(prompt) == "Post 3") return tl::unexpected(refused);
    return tavrin::testing::answer_anchor_request(prompt);
  });
  {
    LogCapture logs;
    // The refused request removes only post 3, and the opportunities for posts 2 and 4 are still
    // stored.
    auto result = run(one_fails);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->opportunities_found, 2);
    auto stored = pending_by_target();
    EXPECT_EQ(stored.count(3), 0u);
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(logs.contains("LLM anchor discovery failed: " + refused));
  }

  // No anchor at all is no failure.
  ScriptedProvider none(tavrin::testing::anchor_reply(std::nullopt));
  // A reply with a null anchor stores nothing, yet the run succeeds.
  auto quiet = run(none);
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ(quiet->opportunities_found, 0);

  ScriptedProvider all_fail{Result<std::string>(tl::unexpected(refused))};
  // When every request fails, the run itself fails with the provider's error after "AI provider
  // error: ", and it never reports completion.
  auto failed = run(all_fail);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "AI provider error: " + refused);
  EXPECT_FALSE(reports_.back().message.starts_with("Complete!"));
}

// With every search failing, the run fails with the store's error after logging each failed chunk
// by its id. A single successful search is enough, even one with no hits.
TEST_F(AnalysisJobTest, EverySearchFailingFailsTheRunWithTheStoresError) {
  add_post(1, 150);
  add_post(2, 150);
  add_chunk(1, 0, "Tomatoes need deep watering.");
  add_chunk(2, 0, "Compost feeds the soil.");
  const std::string mismatch = "[CORVA-004] Vector dimension mismatch: expected 1536, got 2";
  set_hits(1, 0, tl::unexpected(mismatch));
  set_hits(2, 0, tl::unexpected(mismatch));
  LogCapture logs;
  auto model = phrase_model();
  auto failed = run(model);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Vector store error: " + mismatch);
  EXPECT_TRUE(logs.contains("Search failed for chunk s1_1_0: " + mismatch));

  // One search that works is enough for the run to succeed.
  set_hits(2, 0, std::vector<vector::ChunkSearchResult>{});
  auto partly = run(model);
  ASSERT_TRUE(partly) << partly.error();
  // Both posts count as analyzed even though one search failed.
  EXPECT_EQ(partly->posts_analyzed, 2);
}

TEST_F(AnalysisJobTest, AtMostThreeRequestsRunAndAnswersAreHandledAsTheyFinish) {
  add_post(1, 150, "<p>alpha bravo charlie delta echo foxtrot golf hotel india juliet.</p>");
  add_chunk(1, 0, "alpha bravo charlie delta echo foxtrot golf hotel india juliet.");
  add_post(20, 150, "<p>kilo lima mike november oscar papa.</p>");
  add_chunk(20, 0, "kilo lima mike november oscar papa.");
  for (std::int64_t id = 2; id <= 6; ++id) add_post(id, 200);
  set_hits(1, 0, std::vector{hit(2, 0.9F), hit(3, 0.9F), hit(4, 0.9F), hit(5, 0.9F), hit(6, 0.9F)});
  set_hits(20, 0, std::vector{hit(2, 0.9F), hit(3, 0.9F)});

  // Post 1's requests for posts 2, 3, 4 start together. The one for 4 answers as soon as
  // the other two have started (so all three are in flight at once, however the threads
  // are scheduled). A worker starts its next request only after handing in its answer, so
  // the one for 3 answers once the one for 5 has started, and the others once the one for
  // 6 has started: the answers for 4 and 3 are handed in first, in that order.
  const std::map<std::string, std::string> anchors = {
      {"Post 2", "alpha"}, {"Post 3", "bravo"}, {"Post 4", "charlie"}, {"Post 5", "delta"}, {"Post 6", "echo"}};
  const std::map<std::string, std::vector<std::string>> answers_after = {
      {"Post 4", {"start Post 2", "start Post 3"}},
      {"Post 3", {"start Post 5"}},
      {"Post 2", {"start Post 6"}},
      {"Post 5", {"start Post 6"}},
      {"Post 6", {"start Post 6"}}};
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  int most_in_flight = 0;
  std::vector<std::string> timeline;
  auto happened = [&](const std::string& event) {
    return std::find(timeline.begin(), timeline.end(), event) != timeline.end();
  };
  // Post 20's requests are not in answers_after, so they answer at once. Post 1's requests for 2,
  // 5 and 6 all wait until the one for 6 has started, the last of post 1's five. If an awaited
  // event does not happen within 10s, the request fails with "stuck" rather than hanging the test,
  // and the opportunity count then falls short.
  ScriptedProvider model([&](std::string_view prompt, const utils::CallLimits&) -> Result<std::string> {
    auto request = tavrin::testing::read_anchor_request(prompt);
    bool second_post = request->source.starts_with("kilo");
    std::string name = request->title + (second_post ? " of 20" : "");
    std::unique_lock lock(mutex);
    timeline.push_back("start " + name);
    changed.notify_all();
    most_in_flight = std::max(most_in_flight, ++in_flight);
    // "lima" and "mike" are words of post 20's chunk, so both pass the checks just as post 1's
    // anchors do.
    std::string anchor = second_post ? (request->title == "Post 2" ? "lima" : "mike") : anchors.at(request->title);
    if (auto after = answers_after.find(name); after != answers_after.end()) {
      auto all_happened = [&] { return std::all_of(after->second.begin(), after->second.end(), happened); };
      if (!changed.wait_for(lock, 10s, all_happened)) {
        return tl::unexpected(std::string("stuck"));
      }
    }
    --in_flight;
    timeline.push_back("end " + name);
    changed.notify_all();
    return tavrin::testing::anchor_reply(anchor);
  });
  auto result = run(model);
  ASSERT_TRUE(result) << result.error();
  // Five anchors come from post 1 and two from post 20.
  EXPECT_EQ(result->opportunities_found, 7);
  EXPECT_EQ(most_in_flight, 3);
  auto written = keywords_in_write_order();
  ASSERT_EQ(written.size(), 7u);
  EXPECT_EQ(std::vector(written.begin(), written.begin() + 2), (std::vector<std::string>{"charlie", "bravo"}))
      << "post 1's first answers in the order they arrived, not in candidate order";
  // alpha, delta and echo come next in any order, and post 20's two come last.
  EXPECT_EQ(std::set(written.begin() + 2, written.begin() + 5), (std::set<std::string>{"alpha", "delta", "echo"}));
  EXPECT_EQ(std::set(written.begin() + 5, written.end()), (std::set<std::string>{"lima", "mike"}));
  auto first_of_20 = std::find_if(timeline.begin(), timeline.end(), [](const auto& e) { return e.ends_with(" of 20"); });
  ASSERT_NE(first_of_20, timeline.end());
  EXPECT_EQ(std::count_if(timeline.begin(), first_of_20, [](const auto& e) { return e.starts_with("end "); }), 5)
      << "post 20 starts only when every request of post 1 has finished";
}

TEST_F(AnalysisJobTest, ProgressComesEveryThirdSourceAndAtTheLastOneNeverForAPostWithoutChunks) {
  // Sources in stored order: 1, 2, 3, 4 (no chunks), 5; post 6 has too few words.
  for (std::int64_t id : {1, 2, 3, 4, 5}) add_post(id, 100, "<p>Tomatoes need deep watering in summer.</p>");
  add_post(6, 99);
  for (std::int64_t id : {1, 2, 3, 5}) add_chunk(id, 0, "Tomatoes need deep watering in summer.");
  add_chunk(6, 0, "Never searched.");
  set_hits(3, 0, std::vector{hit(6, 0.9F)});
  set_hits(5, 0, std::vector{hit(2, 0.9F)});
  auto model = phrase_model();
  auto result = run(model);
  ASSERT_TRUE(result) << result.error();
  // Four posts are analyzed, those with chunks, and the searches return two hits.
  EXPECT_EQ(*result, (AnalyzeResult{kSite, 2, 4, 2}));

  EXPECT_EQ(reports_, (std::vector<Report>{{"analyzing", 0, 5, "Starting analysis..."},
                                           {"analyzing", 1, 5, "Analyzed 1/5 posts, found 0 opportunities"},
                                           {"analyzing", 5, 5, "Analyzed 5/5 posts, found 2 opportunities"},
                                           {"analyzing", 5, 5, "Complete! Found 2 opportunities"}}));
  auto created = app_.events_named("opportunities_created");
  ASSERT_EQ(created.size(), 1u) << "none while nothing was stored";
  EXPECT_EQ(json::dump(created[0].payload), R"({"site_id":"s1","count":2})");
  // Post 6's chunk is never searched, since post 6 is no source.
  for (const auto& [chunk, exclude] : searches_) EXPECT_NE(chunk.first, 6);
}

// Post 1, at 99 words, is no source, so nothing is searched. Pending rows still become deleted
// while approved rows stay. Progress goes straight from start to completion with totals of 0.
TEST_F(AnalysisJobTest, ASiteWithoutSourcesStillRetiresItsPendingOpportunities) {
  add_post(1, 99);
  add_chunk(1, 0, "Short.");
  add_opportunity("old", "pending");
  add_opportunity("kept", "approved");
  auto model = phrase_model();
  auto result = run(model);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (AnalyzeResult{kSite, 0, 0, 0}));
  EXPECT_EQ(reports_, (std::vector<Report>{{"analyzing", 0, 0, "Starting analysis..."},
                                           {"analyzing", 0, 0, "Complete! Found 0 opportunities"}}));
  EXPECT_EQ(db_->get_opportunity("old").value()->status, "deleted");
  EXPECT_EQ(db_->get_opportunity("kept").value()->status, "approved");
}

// Unembedded chunks still count their posts as analyzed, but no search runs and no hits are found.
TEST_F(AnalysisJobTest, ChunksWithoutEmbeddingsAreNotSearched) {
  add_post(1, 150);
  add_post(2, 150);
  add_chunk(1, 0, "Tomatoes.", 120, false);
  add_chunk(2, 0, "Compost.", 120, false);
  auto model = phrase_model();
  auto result = run(model);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (AnalyzeResult{kSite, 0, 2, 0}));
  EXPECT_TRUE(searches_.empty());
}

// First with no chunk at all, then with a chunk whose post is missing, the run fails before it
// touches opportunities or reports progress. The two cases give different messages.
TEST_F(AnalysisJobTest, ASiteWithoutChunksOrPostsFailsBeforeRetiringAnything) {
  add_opportunity("old", "pending");
  auto model = phrase_model();
  auto no_chunks = run(model);
  ASSERT_FALSE(no_chunks);
  EXPECT_EQ(no_chunks.error(), "No embedded content found. Please run content processing first.");

  add_chunk(1, 0, "A chunk whose post is gone.");
  auto no_posts = run(model);
  ASSERT_FALSE(no_posts);
  EXPECT_EQ(no_posts.error(), "No content to analyze. Please crawl the site first.");
  EXPECT_EQ(db_->get_opportunity("old").value()->status, "pending");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(AnalysisJobTest, AFailedWriteEndsTheRunAndKeepsWhatWasStored) {
  add_post(1, 150, "<p>Tomatoes need deep watering in summer.</p>");
  add_chunk(1, 0, "Tomatoes need deep watering in summer.");
  for (std::int64_t id = 2; id <= 5; ++id) add_post(id, 200);
  set_hits(1, 0, std::vector{hit(2, 0.9F), hit(3, 0.9F), hit(4, 0.9F), hit(5, 0.9F)});
  // The trigger lets two rows in and aborts the third insert with the given message. The run fails
  // with that message after "Database error: ", and the two rows already written stay.
  exec(
      "CREATE TRIGGER full_disk BEFORE INSERT ON opportunities "
      "WHEN (SELECT COUNT(*) FROM opportunities) >= 2 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  auto model = phrase_model();
  auto result = run(model);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database error: database or disk is full");
  EXPECT_EQ(with_status("pending").size(), 2u);
}

TEST_F(AnalysisJobTest, ClearingRetiresEveryPendingRowAndOnlyRowsStillPending) {
  // 1,202 pending rows go in. The trigger approves "second" as soon as "first" is updated, so
  // clearing changes only rows still pending when it writes. 1,201 rows end deleted, "second"
  // stays approved, and the applied and rejected rows are untouched.
  for (int i = 0; i < 1200; ++i) add_opportunity("p" + std::to_string(10000 + i), "pending", 0.1);
  add_opportunity("first", "pending", 0.9);
  add_opportunity("second", "pending", 0.8);
  add_opportunity("applied", "applied");
  add_opportunity("rejected", "rejected");
  // The user approves "second" after the clearing read it as pending.
  exec(
      "CREATE TRIGGER approve_meanwhile AFTER UPDATE OF status ON opportunities WHEN NEW.id = 'first' "
      "BEGIN UPDATE opportunities SET status = 'approved' WHERE id = 'second'; END;");
  ASSERT_TRUE(clear_pending_opportunities(*db_, kSite));
  EXPECT_EQ(count("SELECT COUNT(*) FROM opportunities WHERE status = 'deleted'"), 1201);
  EXPECT_EQ(count("SELECT COUNT(*) FROM opportunities WHERE status = 'pending'"), 0);
  EXPECT_EQ(db_->get_opportunity("second").value()->status, "approved");
  EXPECT_EQ(db_->get_opportunity("applied").value()->status, "applied");
  EXPECT_EQ(db_->get_opportunity("rejected").value()->status, "rejected");
}

}  // namespace
}  // namespace tavrin::commands
