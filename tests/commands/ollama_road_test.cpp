// The whole road a new user takes, with commands only: add a site on the WordPress test
// double, choose Ollama in the settings, crawl, process against the Ollama test double,
// and the site's collection answers a search.
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "commands/process.h"
#include "commands/settings.h"
#include "support/cleaning_request.h"
#include "support/fake_ollama.h"
#include "support/fake_vectors.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeOllama;
using tavrin::testing::word_embedding;

// The fake Ollama is set to answer embeddings of this length, and the store is opened with the
// same length, so query vectors built here match the stored chunk vectors. It is also the old
// dimension that the final settings check reports.
constexpr std::size_t kNomicDimension = 768;

// Repeats the words until the paragraph body reaches at least 300 characters, so each post is long
// enough to be sent for cleaning. The count of three generate requests below depends on this. For
// example, "tomato plants need sun water and rich soil " is 43 characters, so it is repeated seven
// times, giving 301.
std::string article(std::string_view topic, std::string_view words) {
  std::string body;
  while (body.size() < 300) body += std::string(words) + " ";
  return "<h2>" + std::string(topic) + "</h2>\n<p>" + body + "</p>\n";
}

// Points the settings commands and the processing commands at the same fake Ollama, because each
// is registered from its own option set.
class OllamaRoadTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ollama_.set_dimension(kNomicDimension);
    // The fake embeds with the same word_embedding function the searches below use, so a query and
    // a chunk are turned into vectors the same way.
    ollama_.set_embedder(word_embedding);
    // A model that changes nothing it is asked to clean.
    ollama_.set_answer([](std::string_view prompt) { return tavrin::testing::cleaning_input(prompt); });

    SettingsOptions settings;
    settings.endpoints.ollama = ollama_.base_url();
    register_settings_commands(registry_, settings);
    ProcessOptions process;
    process.endpoints.ollama = ollama_.base_url();
    // Retry sleeps return at once, so a failing attempt never waits in real time. The 10 s limit
    // only bounds each call to the local fake.
    process.clean_retry.attempt_timeout = 10s;
    process.clean_retry.sleep = [](std::chrono::milliseconds) {};
    process.embed_attempt_timeout = 10s;
    process.embed_sleep = [](std::chrono::milliseconds) {};
    register_process_commands(registry_, process);
  }

  tavrin::testing::FakeWordPress wp_;
  FakeOllama ollama_;
};

TEST_F(OllamaRoadTest, ANewSiteIsSearchableWithOllamaChosenInTheSettings) {
  wp_.add_post(1, "Tomatoes", article("Growing tomatoes", "tomato plants need sun water and rich soil"));
  wp_.add_post(2, "Bicycles", article("Bicycle repair", "bicycle chains gears brakes and tyre pressure"));
  wp_.add_post(3, "Sourdough", article("Sourdough bread", "sourdough starter flour water and a hot oven"));

  std::string site_id = add_site(wp_);
  ASSERT_FALSE(site_id.empty());
  // Saving only the provider returns null, meaning no warning. Reading the settings back shows the
  // Ollama model names filled in even though none were given.
  EXPECT_EQ(json::dump(invoke_ok("save_ai_settings", {{"provider", "ollama"}})), "null");
  EXPECT_EQ(json::dump(invoke_ok("get_ai_settings")),
            R"({"provider":"ollama","embedding_model":"nomic-embed-text","chat_model":"llama3.2","has_api_key":true})");
  // The embedding list holds only nomic-embed-text, while the chat list holds every model the fake
  // reports, including the embedding model.
  EXPECT_EQ(json::dump(invoke_ok("fetch_models", {{"provider", "ollama"}})),
            R"({"embedding_models":["nomic-embed-text:latest"],"chat_models":["llama3.2:latest",)"
            R"("nomic-embed-text:latest"]})");

  auto crawled = invoke_ok("crawl_site", {{"siteId", site_id}});
  EXPECT_EQ(crawled["posts_crawled"], 3);
  auto processed = invoke_ok("process_and_embed_site", {{"siteId", site_id}});
  EXPECT_EQ(processed["posts_processed"], 3);
  EXPECT_EQ(processed["chunks_failed"], 0);
  // Every chunk that was created was embedded, and the three posts gave at least one chunk each.
  EXPECT_EQ(processed["chunks_embedded"], processed["chunks_created"]);
  EXPECT_GE(processed["chunks_embedded"].get<int>(), 3);

  // Every request went out under the stored model names, never the empty text.
  auto embeds = ollama_.requests_to(FakeOllama::kEmbedPath);
  // Exactly one generate request per post, since each article is long enough to be cleaned.
  auto cleanings = ollama_.requests_to(FakeOllama::kGeneratePath);
  ASSERT_FALSE(embeds.empty());
  ASSERT_EQ(cleanings.size(), 3u);
  for (const auto& request : embeds) EXPECT_EQ(json::parse(request.body).value()["model"], "nomic-embed-text");
  for (const auto& request : cleanings) EXPECT_EQ(json::parse(request.body).value()["model"], "llama3.2");

  // The store is opened with the same 768 dimension the fake embedded with, so the searches
  // compare vectors of equal length.
  auto store = vector::init_store(app_, kNomicDimension, false);
  ASSERT_TRUE(store) << store.error().message();
  // Each query reuses words from only one article, so its best hit must come from that post: 3 for
  // sourdough, 1 for tomatoes, 2 for bicycles.
  for (auto [query, post_id] : std::vector<std::pair<std::string, std::int64_t>>{
           {"sourdough starter and a hot oven", 3}, {"tomato plants in rich soil", 1}, {"bicycle brakes", 2}}) {
    // Asks for at most three hits in the site's collection with an empty filter, and compares only
    // the first.
    auto hits = store->search_chunks(site_id, word_embedding(query, kNomicDimension), 3, {});
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_FALSE(hits->empty()) << query;
    EXPECT_EQ((*hits)[0].post_id, post_id) << query;
  }

  // Now that the site holds embeddings, a model of another length asks for re-processing.
  EXPECT_EQ(json::dump(invoke_ok("save_ai_settings", {{"provider", "ollama"}, {"embeddingModel", "all-minilm"}})),
            R"("Embedding dimensions changed (768 → 384). You need to re-process your sites for the new provider to )"
            R"(work correctly.")");
}

}  // namespace
}  // namespace tavrin::commands
