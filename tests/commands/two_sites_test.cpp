// Jobs of several sites at once through the dispatcher, each operation with a vector
// store of its own: one site is processed (its collection rebuilt with chunks of about
// 9 KB) while another is added, crawled, processed and deleted again and again and a
// third one's processing is cleared again and again, so that stores are opened, and
// every collection loaded, while the first site's collection is written.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "commands/command_fixture.h"
#include "commands/process.h"
#include "corvane_core/database.h"
#include "corvane_core/storage/log_payload.h"
#include "storage/secrets/keys.h"
#include "support/cleaning_request.h"
#include "support/fake_openai.h"
#include "support/fake_vectors.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeOpenAI;
using tavrin::testing::FakeWordPress;

constexpr std::size_t kDimension = 1536;  // text-embedding-3-small, the default model
// Sixty posts of three large sections each, so the checks below expect at least 3 × 60 = 180
// chunks for this site.
constexpr int kLargePosts = 60;

// Three sections, each one paragraph of about 9 KB: chunks of that size.
std::string large_sections(int post) {
  // Each section repeats one phrase until the paragraph reaches 9000 characters. For post 17,
  // section 2, the phrase "post17 part2 grows " has 19 characters, so 474 copies give 9006
  // characters, the first length not below 9000.
  std::string html;
  for (int section = 0; section < 3; ++section) {
    std::string words;
    while (words.size() < 9000) words += "post" + std::to_string(post) + " part" + std::to_string(section) + " grows ";
    html += "<h2>Post " + std::to_string(post) + " section " + std::to_string(section) + "</h2>\n<p>" + words +
            "</p>\n";
  }
  return html;
}

// Registers the processing commands against a fake OpenAI whose embeddings have kDimension
// entries, the same size the store and the final query embedding use.
class TwoSitesTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    openai_.set_dimension(kDimension);
    openai_.set_embedder(tavrin::testing::word_embedding);
    openai_.set_chat_answer([](std::string_view prompt) { return tavrin::testing::cleaning_input(prompt); });
    ProcessOptions options;
    options.endpoints.openai = openai_.base_url();
    // Thirty seconds per attempt and sleeps that return at once: any retry does not wait, and each
    // attempt has room under the load of three threads.
    options.clean_retry.attempt_timeout = 30s;
    options.clean_retry.sleep = [](std::chrono::milliseconds) {};
    options.embed_attempt_timeout = 30s;
    options.embed_sleep = [](std::chrono::milliseconds) {};
    // Registration takes the options set above, so it comes after them.
    register_process_commands(registry_, options);
    // The processing commands need the fake's key stored as the OpenAI provider key; a failed
    // store stops the test in SetUp.
    ASSERT_TRUE(storage::SecretStore::set(*db_, storage::provider_api_key("openai"), openai_.api_key()));
  }

  // Where the vector collections live; the test lists this directory to find which collections
  // remain.
  std::filesystem::path vectors_dir() const { return dir_.path() / "vectors"; }

  FakeOpenAI openai_;
};

TEST_F(TwoSitesTest, ProcessingOneSiteWhileAnotherComesAndGoesLosesNothing) {
  FakeWordPress large;
  for (int post = 1; post <= kLargePosts; ++post) large.add_post(post, "Post " + std::to_string(post), large_sections(post));
  FakeWordPress small;
  small.add_post(1, "Tomatoes", "<h2>Tomatoes</h2>\n<p>" + std::string(300, 't') + " tomatoes grow well</p>\n");
  const std::string site = add_site(large, "Large");
  // Crawled before the other threads start, so the processing below has posts to chunk.
  invoke_ok("crawl_site", {{"siteId", site}});

  // processed turns true once the main processing returns. rounds counts only complete add, crawl,
  // process and delete cycles. Both threads write failures, so failures_mutex guards it.
  std::atomic<bool> processed{false};
  std::atomic<int> rounds{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  std::thread other([&] {
    // Runs until processing has finished and at least one cycle has completed, so a cycle happens
    // even if processing ends first.
    while (!processed.load() || rounds.load() == 0) {
      // Records a failed command with its name and hands back the result so the caller can stop.
      auto step = [&](std::string_view name, const json::Json& args) {
        auto result = invoke(name, args);
        if (!result) {
          std::lock_guard lock(failures_mutex);
          failures.push_back(std::string(name) + ": " + result.error());
        }
        return result;
      };
      // Each round adds the same fake site again under a new name, after the previous round
      // deleted it.
      auto added = step("add_site", {{"request",
                                      {{"name", "Small " + std::to_string(rounds.load())},
                                       {"url", small.base_url() + "/"},
                                       {"username", small.username()},
                                       {"app_password", small.password()}}}});
      if (!added) return;
      const std::string id = (*added)["id"].get<std::string>();
      // The chain stops at the first failed step. The thread then ends and leaves that round's
      // site behind, and the recorded failure fails the test.
      if (!step("crawl_site", {{"siteId", id}}) || !step("process_and_embed_site", {{"siteId", id}}) ||
          !step("delete_site", {{"id", id}})) {
        return;
      }
      ++rounds;
    }
  });
  // A third site's processing cleared again and again: each time a store is opened.
  const std::string idle = add_site(small, "Idle");
  std::atomic<int> clears{0};
  std::thread clearing([&] {
    while (!processed.load() || clears.load() == 0) {
      auto cleared = invoke("clear_site_processing", {{"siteId", idle}});
      if (!cleared) {
        std::lock_guard lock(failures_mutex);
        failures.push_back("clear_site_processing: " + cleared.error());
      }
      // Counts every attempt, failed ones too; failures are reported through the list instead.
      ++clears;
    }
  });
  // The result is kept and checked only after both threads are joined.
  auto result = invoke("process_and_embed_site", {{"siteId", site}});
  processed = true;
  // Joining before the checks means failures is no longer written when it is read.
  other.join();
  clearing.join();

  ASSERT_TRUE(result) << result.error();
  const auto site_chunks = db_->get_chunks_for_site(site).value();
  const auto chunks = static_cast<int>(site_chunks.size());
  EXPECT_GE(chunks, 3 * kLargePosts);
  // Every chunk stored for the site was embedded, with none missed or counted twice.
  EXPECT_EQ((*result)["chunks_embedded"], chunks);
  EXPECT_EQ((*result)["chunks_failed"], 0);
  // gtest streams the message only when the expectation fails, so failures.front() is read only on
  // a non-empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GE(rounds.load(), 1);
  EXPECT_GE(clears.load(), 1);

  // Only the processed site's collection is left, and it holds every chunk with its payload.
  const std::string name = vector::VectorStore::collection_name(site);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(vectors_dir())) {
    left.push_back(entry.path().filename().string());
  }
  // The added sites were deleted and the idle site cleared, so the directory must hold exactly one
  // entry: the processed site's collection.
  EXPECT_EQ(left, std::vector<std::string>{name});
  // Opens the collections straight from disk, apart from the app's store, to check what was
  // written.
  auto engine = std::move(*corvane_core::Database::open(vectors_dir()));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(engine->load_collections());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  auto collection = engine->get_collection(name);
  ASSERT_TRUE(collection);
  EXPECT_EQ(collection->config().point_count, static_cast<std::size_t>(chunks));

  auto payloads = corvane_core::storage::LogPayloadStorage::open_existing(vectors_dir() / name);
  ASSERT_TRUE(payloads) << payloads.error().message();
  std::set<std::string> stored;
  for (std::uint64_t id : (*payloads)->ids()) {
    auto payload = (*payloads)->retrieve(id);
    // Both levels must be set: the lookup succeeded and a payload exists.
    ASSERT_TRUE(payload && *payload) << id;
    stored.insert((**payload)["id"].get<std::string>());
  }
  std::set<std::string> expected;
  for (const auto& chunk : site_chunks) expected.insert(chunk.id);
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(chunks));
  // The chunk ids in the payloads are exactly the database's chunk ids for the site.
  EXPECT_EQ(stored, expected);

  auto store = vector::init_store(app_, kDimension, false);
  ASSERT_TRUE(store);
  // The query is the phrase of post 17, section 2, so the best of up to ten hits must come from
  // post 17.
  auto hits = store->search_chunks(site, tavrin::testing::word_embedding("post17 part2 grows", kDimension), 10, {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_FALSE(hits->empty());
  EXPECT_EQ(hits->front().post_id, 17);
}

}  // namespace
}  // namespace tavrin::commands
