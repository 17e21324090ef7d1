// The processing commands through the dispatcher: a site crawled from the WordPress test
// double, processed with the OpenAI test double (cleaning echoes the post, embeddings
// count words), embedded and indexed into a real vector store in the test's directory.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>

#include "commands/command_fixture.h"
#include "commands/embeddings.h"
#include "commands/process.h"
#include "corvane_core/database.h"
#include "storage/secrets/keys.h"
#include "support/cleaning_request.h"
#include "support/fake_ollama.h"
#include "support/fake_openai.h"
#include "support/fake_vectors.h"
#include "support/log_capture.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeFault;
using tavrin::testing::FakeOllama;
using tavrin::testing::FakeOpenAI;
using tavrin::testing::FakeWordPress;
using tavrin::testing::LogCapture;
using tavrin::testing::word_embedding;

// The length used for the fake's vectors, for opening the store and for every query vector; the
// shorter-vector case below shows a reply of any other length being refused against the default
// model.
constexpr std::size_t kDimension = 1536;  // text-embedding-3-small, the default model

// A model that changes nothing, except for a post that says it is noise.
std::string echo_cleaning_input(std::string_view prompt) {
  // Pulls the post's Markdown back out of the cleaning prompt, so a cleaned post equals its
  // uncleaned Markdown and chunking stays predictable.
  auto markdown = tavrin::testing::cleaning_input(prompt);
  // "SKIP" is the answer the process command takes as noise-only: post 5 of the first test is
  // skipped with "Post 5 is noise-only, skipping" and creates no chunks.
  return markdown.find("NOISEONLY") != std::string::npos ? "SKIP" : markdown;
}

// Repeats the words until the body reaches 160 bytes. For example, "tomato grows well in sunny
// beds " is 32 bytes, so five copies make exactly 160 and the loop stops. With the heading added,
// each section is big enough to become a chunk of its own.
std::string section(std::string_view title, std::string_view words) {
  std::string body;
  while (body.size() < 160) body += std::string(words) + " ";
  return "<h2>" + std::string(title) + "</h2>\n<p>" + body + "</p>\n";
}

// Three sections of about 170 bytes: three chunks.
std::string three_sections(std::string_view topic) {
  // Chunk 0 is "<topic> basics", chunk 1 "<topic> care" (the "water the …" text) and chunk 2
  // "<topic> harvest" (the "pick ripe …" text). Tests below rely on these indexes, for example
  // chunk id "<site>_7_1" and chunk_index 2.
  return section(std::string(topic) + " basics", std::string(topic) + " grows well in sunny beds") +
         section(std::string(topic) + " care", "water the " + std::string(topic) + " in the morning") +
         section(std::string(topic) + " harvest", "pick ripe " + std::string(topic) + " before the frost");
}

class ProcessTest : public testing::CommandTest {
 protected:
  // Both fakes answer cleaning by echoing the post, and the OpenAI fake embeds by word counts. The
  // retry sleeps only count into waits_, so backoff costs no time and tests can check how many
  // retries happened. The options are registered before the OpenAI key is stored; without that
  // key, the embedding step fails the job.
  void SetUp() override {
    CommandTest::SetUp();
    openai_.set_dimension(kDimension);
    openai_.set_embedder(word_embedding);
    openai_.set_chat_answer(echo_cleaning_input);
    ProcessOptions options;
    options.endpoints.openai = openai_.base_url();
    options.endpoints.ollama = ollama_.base_url();
    ollama_.set_answer(echo_cleaning_input);
    // Each attempt may take up to ten seconds. The five-at-once cleaning test holds requests open,
    // so it needs attempts that do not time out on a slow machine.
    options.clean_retry.attempt_timeout = 10s;
    options.clean_retry.sleep = [this](std::chrono::milliseconds) { ++waits_; };
    options.embed_attempt_timeout = 10s;
    options.embed_sleep = [this](std::chrono::milliseconds) { ++waits_; };
    register_process_commands(registry_, options);
    ASSERT_TRUE(storage::SecretStore::set(*db_, storage::provider_api_key("openai"), openai_.api_key()));
  }

  // Registers the site on the WordPress fake and crawls it, so its posts are in the database
  // before processing.
  std::string crawled_site() {
    std::string id = add_site(wp_);
    invoke_ok("crawl_site", {{"siteId", id}});
    return id;
  }

  // The raw result, for tests that expect the whole job to fail.
  CommandResult process(const std::string& site_id) { return invoke("process_and_embed_site", {{"siteId", site_id}}); }

  // Uses EXPECT, not ASSERT, so a failed run still returns. It returns an empty JSON value, which
  // then fails the caller's comparison with an expected record.
  json::OrderedJson process_ok(const std::string& site_id) {
    auto result = process(site_id);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(json::OrderedJson());
  }

  // The (phase, current, total, message) of every "process_progress" event from `from` on.
  std::vector<std::tuple<std::string, int, int, std::string>> progress(std::size_t from = 0) const {
    std::vector<std::tuple<std::string, int, int, std::string>> reports;
    auto events = app_.events_named("process_progress");
    for (std::size_t i = from; i < events.size(); ++i) {
      const auto& p = events[i].payload;
      reports.emplace_back(p["phase"], p["current"], p["total"], p["message"]);
    }
    return reports;
  }

  // Opens the site's collection directly and searches it with word_embedding, the same function
  // the fake embeds with. Texts that share words with a chunk therefore rank that chunk first. Up
  // to 10 hits are returned, and an empty list is returned if opening or searching fails.
  std::vector<vector::ChunkSearchResult> search(const std::string& site_id, std::string_view text) {
    auto store = vector::init_store(app_, kDimension, false);
    EXPECT_TRUE(store) << (store ? "" : store.error().message());
    if (!store) return {};
    auto hits = store->search_chunks(site_id, word_embedding(text, kDimension), 10, {});
    EXPECT_TRUE(hits) << hits.error();
    return hits.value_or(std::vector<vector::ChunkSearchResult>());
  }

  // A collection lives as a directory under "vectors" in the test directory; its absence means
  // nothing was ever indexed or the collection was dropped.
  bool has_collection(const std::string& site_id) const {
    return std::filesystem::exists(dir_.path() / "vectors" / vector::VectorStore::collection_name(site_id));
  }

  // Counts the site's chunks that have an embedded_at time, the mark a later run uses to skip
  // chunks already embedded.
  std::int64_t embedded_chunks(const std::string& site_id) {
    return count("SELECT COUNT(*) FROM chunks WHERE embedded_at IS NOT NULL AND site_id = '" + site_id + "'");
  }

  // Each input text of every embeddings request, request by request.
  std::vector<std::vector<std::string>> embedding_inputs() const {
    std::vector<std::vector<std::string>> inputs;
    for (const auto& request : openai_.requests_to(FakeOpenAI::kEmbeddingsPath)) {
      inputs.push_back(json::parse(request.body).value()["input"].get<std::vector<std::string>>());
    }
    return inputs;
  }

  // Makes the local Ollama test double the configured provider (no key), with its default
  // models: "nomic-embed-text" (768 values) and "llama3.2".
  void use_ollama() {
    // The setting switches the provider to Ollama; 768 matches the length the collection expects
    // for nomic-embed-text.
    ASSERT_TRUE(db_->set_setting("ai_provider", "ollama"));
    ollama_.set_dimension(768);
  }

  FakeWordPress wp_;
  FakeOpenAI openai_;
  FakeOllama ollama_;
  // Atomic because cleanings run several posts at once, so retry sleeps may be counted from more
  // than one thread.
  std::atomic<int> waits_{0};
};

// Builds the command's result object. `error` stays null for a run with no warnings; otherwise it
// holds every warning joined by spaces.
json::OrderedJson result_record(const std::string& site_id, int processed, int chunks, int skipped, int embedded,
                                int failed, json::OrderedJson error = nullptr) {
  return {{"site_id", site_id},         {"posts_processed", processed}, {"chunks_created", chunks},
          {"posts_skipped", skipped},   {"chunks_embedded", embedded},  {"chunks_failed", failed},
          {"error", std::move(error)}};
}

// Five posts: three real ones, a stub too short to process (skipped in step 1) and a noise post
// (skipped in step 2). That leaves 3 posts × 3 sections = 9 chunks in one embedding batch.
TEST_F(ProcessTest, ACrawledSiteIsChunkedEmbeddedAndSearchable) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  wp_.add_post(3, "Sourdough", three_sections("sourdough"));
  wp_.add_post(4, "Stub", "<p>Too short.</p>");
  wp_.add_post(5, "Noise", three_sections("NOISEONLY"));
  std::string id = crawled_site();

  LogCapture logs;
  auto result = process_ok(id);
  EXPECT_EQ(result, result_record(id, 3, 9, 2, 9, 0));

  auto reports = progress();
  // Reports 2 to 4 are the per-post reports of the concurrent cleanings, and their messages are
  // not fixed here. The count is 1 preparing + 1 start + 4 posts + 2 embedding + 2 indexing + 1
  // complete = 11.
  ASSERT_GE(reports.size(), 9u);
  EXPECT_EQ(reports[0], std::make_tuple("processing", 0, 0, "Preparing posts..."));
  EXPECT_EQ(reports[1], std::make_tuple("processing", 0, 4, "Processing 4 posts..."));
  EXPECT_EQ(reports[5], std::make_tuple("processing", 3, 4, "Processed 3/4 posts (9 chunks)"));
  EXPECT_EQ(reports[6], std::make_tuple("embedding", 0, 0, "Starting embedding generation..."));
  EXPECT_EQ(reports[7], std::make_tuple("embedding", 9, 9, "Embedded 9/9 chunks"));
  EXPECT_EQ(reports[8], std::make_tuple("indexing", 0, 0, "Indexing vectors..."));
  EXPECT_EQ(reports[9], std::make_tuple("indexing", 0, 9, "Indexing 9 vectors..."));
  EXPECT_EQ(reports[10], std::make_tuple("complete", 9, 9, "Complete! 3 posts, 9 chunks embedded"));
  EXPECT_EQ(reports.size(), 11u);
  for (const auto& event : app_.events_named("process_progress")) EXPECT_EQ(event.payload["site_id"], id);

  // Every chunk is embedded once, as its heading and content, by the provider's name.
  auto chunks = db_->get_chunks_for_site(id).value();
  // Nine chunks fit in one request (batches hold up to 50), and the chunk order matches the order
  // of the texts in that request.
  ASSERT_EQ(chunks.size(), 9u);
  auto inputs = embedding_inputs();
  ASSERT_EQ(inputs.size(), 1u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The embedded text is the heading, a blank line, then the content. For example, the first
    // text starts "tomato basics\n\n".
    EXPECT_EQ(inputs[0][i], embedding_text(chunks[i]));
    EXPECT_EQ(chunks[i].embedding_model, "OpenAI");
    auto stored = db_->get_chunk_embedding(chunks[i].id).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dimension, 1536);
    EXPECT_EQ(stored->created_at, chunks[i].embedded_at);
    // The stored vector is exactly the fake's vector for that text, so nothing is changed between
    // the reply and the database.
    EXPECT_EQ(stored->embedding, word_embedding(inputs[0][i], kDimension));
  }
  EXPECT_EQ(inputs[0][0].substr(0, 15), "tomato basics\n\n");

  // Only the sourdough harvest chunk shares all these words, so it must come first, with its
  // post's title and URL attached.
  auto hits = search(id, "pick ripe sourdough before the frost");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].post_id, 3);
  EXPECT_EQ(hits[0].heading, "sourdough harvest");
  EXPECT_EQ(hits[0].post_title, "Sourdough");
  EXPECT_EQ(hits[0].post_url, wp_.base_url() + "/?p=3");
  EXPECT_EQ(search(id, "bicycle grows well in sunny beds")[0].post_id, 2);

  EXPECT_TRUE(logs.contains("Starting process_and_embed_site for site: " + id));
  // Five posts are found but only four go on; the stub is dropped before any cleaning.
  EXPECT_TRUE(logs.contains("Found 5 posts for site " + id));
  EXPECT_TRUE(logs.contains("Step 1 complete: 4 posts to process, 1 skipped"));
  EXPECT_TRUE(logs.contains("Post 5 is noise-only, skipping"));
  EXPECT_TRUE(logs.contains("Step 2 complete: 3 posts processed, 9 chunks created, 2 skipped, 0 cleaning fallbacks"));
  EXPECT_TRUE(logs.contains("Embedding batch 1: 9 chunks"));
  EXPECT_TRUE(logs.contains("Rebuilt vector index with all embedded chunks for site " + id));
  EXPECT_TRUE(logs.contains("Step 3 complete: 9 chunks embedded, 0 failed"));
  EXPECT_TRUE(logs.contains("Job finished for site: " + id));
  // Every run records a processing job, and this one ends as completed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE job_type = 'processing' AND status = 'completed'"), 1);

  // The status counts three posts with Markdown, since the stub has none, and five with clean
  // content.
  auto status = invoke_ok("get_processing_status", {{"siteId", id}});
  EXPECT_EQ(json::dump(status), json::dump(json::OrderedJson{{"site_id", id},
                                                             {"total_posts", 5},
                                                             {"posts_with_markdown", 3},
                                                             {"posts_with_clean", 5},
                                                             {"total_chunks", 9},
                                                             {"embedded_chunks", 9},
                                                             {"is_fully_processed", true},
                                                             {"is_fully_embedded", true}}));
}

// Three h3/h4 sections of about 170 bytes each give only two chunks: the h4 section stays inside
// the chunk of the h3 before it.
TEST_F(ProcessTest, DeeperHeadingsAreStoredAndEmbeddedWithoutTheirClosingHashes) {
  std::string body;
  while (body.size() < 160) body += "ripe fruit keeps well in a cool cellar ";
  wp_.add_post(1, "Apples", "<h3>Only three</h3>\n<p>" + body + "</p>\n<h4>And four</h4>\n<p>" + body +
                                "</p>\n<h3>Another three</h3>\n<p>" + body + "</p>\n");
  std::string id = crawled_site();
  process_ok(id);

  auto chunks = db_->get_chunks_for_site(id).value();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].heading, "Only three");
  EXPECT_EQ(chunks[1].heading, "Another three");
  // The stored chunk keeps the Markdown heading with its closing hashes.
  EXPECT_TRUE(chunks[0].content.starts_with("### Only three ###")) << "the stored text keeps the Markdown";
  auto inputs = embedding_inputs();
  ASSERT_EQ(inputs.size(), 1u);
  ASSERT_EQ(inputs[0].size(), 2u);
  EXPECT_TRUE(inputs[0][0].starts_with("Only three\n\n### Only three\n")) << inputs[0][0];
  EXPECT_NE(inputs[0][0].find("\n#### And four\n"), std::string::npos) << inputs[0][0];
  // No embedded text keeps a closing " #" on any heading line.
  for (const auto& input : inputs[0]) EXPECT_EQ(input.find(" #"), std::string::npos) << input;
}

// Unchanged posts are skipped by their content hash, so a second run makes no requests and writes
// nothing to the collection.
TEST_F(ProcessTest, ASecondRunWithNothingChangedAsksTheProviderNothing) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  std::string id = crawled_site();
  process_ok(id);
  auto requests = openai_.requests().size();
  auto events = app_.events_named("process_progress").size();

  // The collection's config.json write time shows whether the collection was rewritten.
  auto config = dir_.path() / "vectors" / vector::VectorStore::collection_name(id) / "config.json";
  auto written = std::filesystem::last_write_time(config);

  LogCapture logs;
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 2, 0, 0));
  EXPECT_EQ(openai_.requests().size(), requests);
  EXPECT_EQ(progress(events), (decltype(progress()){{"processing", 0, 0, "Preparing posts..."}}));
  EXPECT_TRUE(logs.contains("Step 1 complete: 0 posts to process, 2 skipped"));
  // A rebuild would log "Rebuilding" or "Rebuilt", so neither word may appear.
  EXPECT_FALSE(logs.mentions("Rebuil")) << "a collection in step with the database is not rebuilt";
  EXPECT_EQ(std::filesystem::last_write_time(config), written);
  EXPECT_EQ(search(id, "water the bicycle in the morning")[0].post_id, 2) << "the collection is kept";

  // A post changed on WordPress is taken again, and only it.
  wp_.add_post(2, "Bicycles", three_sections("tandem"));
  invoke_ok("crawl_site", {{"siteId", id}});
  EXPECT_EQ(process_ok(id), result_record(id, 1, 3, 1, 3, 0));
  EXPECT_EQ(search(id, "water the tandem in the morning")[0].post_id, 2);
  EXPECT_EQ(search(id, "water the tomato in the morning")[0].post_id, 1) << "earlier embeddings are re-indexed";
}

// What a search answers, hit by hit, for comparing a collection with its rebuilt copy.
std::vector<std::tuple<std::string, float>> hit_list(const std::vector<vector::ChunkSearchResult>& hits) {
  // The chunk id and similarity of each hit, in order, so two searches must agree on ranking and
  // scores alike.
  std::vector<std::tuple<std::string, float>> list;
  for (const auto& hit : hits) list.emplace_back(hit.id, hit.similarity);
  return list;
}

// Each damaged state must be detected on a run with nothing to embed. The collection is then
// rebuilt from embeddings kept in the database, so searches answer exactly as before.
TEST_F(ProcessTest, ARebuildCutShortIsHealedByTheNextRun) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  std::string id = crawled_site();
  process_ok(id);
  const std::vector<std::string> queries{"pick ripe tomato before the frost", "water the bicycle in the morning",
                                         "sourdough grows well in sunny beds"};
  std::vector<std::vector<std::tuple<std::string, float>>> original;
  for (const auto& query : queries) original.push_back(hit_list(search(id, query)));
  // Chunk ids have the form site_post_index: the tomato harvest chunk is "<site>_1_2".
  ASSERT_EQ(std::get<0>(original[0].at(0)), id + "_1_2");

  auto collection = dir_.path() / "vectors" / vector::VectorStore::collection_name(id);
  // The states a crash (or a failed write) leaves between dropping the collection and
  // writing its marker.
  struct Cut {
    std::string name;
    std::function<void()> leave;
    std::string reason;
  };
  std::vector<Cut> cuts{
      {"dropped and never written again", [&] { std::filesystem::remove_all(collection); },
       "the collection is missing while 6 chunks are embedded"},
      {"created again, two points written, nothing flushed",
       [&] {
         // Opens the vector engine on the same directory and replaces the collection behind the
         // store's back.
         auto engine = corvane_core::Database::open(dir_.path() / "vectors").value();
         ASSERT_TRUE(engine->load_collections());
         auto name = vector::VectorStore::collection_name(id);
         ASSERT_TRUE(engine->delete_collection(name));
         // With no flush, the next run finds this collection holding 0 points, even though two
         // were upserted.
         ASSERT_TRUE(engine->create_collection(name, kDimension, corvane_core::DistanceMetric::Cosine));
         std::vector<corvane_core::Point> points;
         for (std::uint64_t i = 0; i < 2; ++i) {
           // The points carry vectors and payloads unlike the real chunks, so only a full rebuild
           // gives back the original hits.
           points.push_back({i, word_embedding("water the tomato", kDimension), json::Json{{"post_id", 1}}});
         }
         ASSERT_TRUE(engine->get_collection(name)->upsert(std::move(points)));
       },
       "the collection holds 0 points while 6 chunks are embedded"},
      {"written and flushed, marker missing", [&] { std::filesystem::remove(collection / "hnsw.bin"); },
       "the collection's last write did not complete (no hnsw.bin marker)"},
  };

  // The cuts run in turn on the same site; each run heals the damage before the next cut is made.
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    cut.leave();
    auto events = app_.events_named("process_progress").size();
    LogCapture logs;
    EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 2, 0, 0));
    EXPECT_TRUE(logs.contains("Rebuilding the vector index of site " + id + " from the database: " + cut.reason));
    EXPECT_TRUE(logs.contains("Rebuilt vector index with all embedded chunks for site " + id));
    // Six vectors are indexed from the database, yet 0 chunks are embedded and 0 posts processed.
    EXPECT_EQ(progress(events), (decltype(progress()){{"processing", 0, 0, "Preparing posts..."},
                                                      {"embedding", 0, 0, "Starting embedding generation..."},
                                                      {"indexing", 0, 0, "Indexing vectors..."},
                                                      {"indexing", 0, 6, "Indexing 6 vectors..."},
                                                      {"complete", 0, 0, "Complete! 0 posts, 0 chunks embedded"}}));
    EXPECT_TRUE(std::filesystem::exists(collection / "hnsw.bin"));
    for (std::size_t q = 0; q < queries.size(); ++q) EXPECT_EQ(hit_list(search(id, queries[q])), original[q]);
  }
  // Only the first run's single request ever reached the embeddings endpoint.
  EXPECT_TRUE(openai_.requests_to(FakeOpenAI::kEmbeddingsPath).size() == 1u) << "healing embeds nothing anew";
}

// A search on a collection missing its hnsw.bin marker returns nothing and logs a warning telling
// the user to process the site again.
TEST_F(ProcessTest, ASearchOfACollectionCutShortIsLogged) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  process_ok(id);
  std::filesystem::remove(dir_.path() / "vectors" / vector::VectorStore::collection_name(id) / "hnsw.bin");

  LogCapture logs;
  EXPECT_TRUE(search(id, "water the tomato in the morning").empty()) << "the saved index is not loaded";
  EXPECT_TRUE(logs.contains("Searching collection " + vector::VectorStore::collection_name(id) +
                            " whose last write did not complete (no hnsw.bin marker): results may be incomplete "
                            "until the site is processed again"));
}

// 40 posts give 120 chunks. The fault starts at request 1, so batch 0 succeeds. The 53 faults
// cover batch 1's three attempts and its fifty single tries, and batch 2 (20 chunks) then
// succeeds: 1 + 3 + 50 + 1 = 55 requests.
TEST_F(ProcessTest, AFailedBatchLeavesItsChunksForALaterRun) {
  // 40 posts of 3 chunks: batches of 50, 50 and 20; every attempt of the second fails.
  for (int post = 1; post <= 40; ++post) wp_.add_post(post, "Post " + std::to_string(post), three_sections("crop" + std::to_string(post)));
  std::string id = crawled_site();
  // The three attempts and the fifty single tries that follow them.
  openai_.add_fault(FakeOpenAI::kEmbeddingsPath,
                    FakeFault::answer(500, R"({"error":{"message":"overloaded"}})").from_request(1), 53);

  LogCapture logs;
  // The error is only the "Results may be incomplete" warning, because 70 of 120 chunks were
  // embedded.
  EXPECT_EQ(process_ok(id), result_record(id, 40, 120, 0, 70, 50, "50 chunks failed to embed. Results may be incomplete."));
  auto inputs = embedding_inputs();
  ASSERT_EQ(inputs.size(), 55u);
  EXPECT_EQ(inputs[0].size(), 50u);
  EXPECT_EQ(inputs[1], inputs[3]) << "each attempt sends the same texts";
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(inputs[4 + i], std::vector<std::string>{inputs[1][i]});
  EXPECT_EQ(inputs[54].size(), 20u);
  // The two waits fall between batch 1's three attempts; the single tries that follow never wait.
  EXPECT_EQ(waits_, 2) << "a single try is not retried";
  // The "Embedding batch" log counts from 1, while the failure logs count from 0: both name the
  // same second batch.
  EXPECT_TRUE(logs.contains("Embedding batch 2: 50 chunks"));
  EXPECT_TRUE(logs.mentions("Failed to embed batch 1 after retries: OpenAI API error (500 Internal Server Error)"));
  EXPECT_TRUE(logs.contains("Retrying batch 1 one chunk at a time"));
  auto reports = progress();
  EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_tuple("embedding", 50, 120, "Embedded 50/120 chunks")), reports.end());
  EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_tuple("embedding", 70, 120, "Embedded 70/120 chunks")), reports.end());
  EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_tuple("indexing", 0, 70, "Indexing 70 vectors...")), reports.end());
  EXPECT_EQ(embedded_chunks(id), 70);

  // Nothing changed on the site, but the chunks still wait for their embeddings.
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 40, 50, 0));
  EXPECT_EQ(embedded_chunks(id), 120);
  reports = progress();
  EXPECT_EQ(reports.back(), std::make_tuple("complete", 50, 50, "Complete! 0 posts, 50 chunks embedded"));
  EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_tuple("indexing", 0, 120, "Indexing 120 vectors...")),
            reports.end());
  for (int post : {1, 20, 40}) {
    EXPECT_EQ(search(id, "pick ripe crop" + std::to_string(post) + " before the frost")[0].post_id, post);
  }
}

// 60 chunks in batches of 50 and 10. Chunk 1 of post 7 holds the refused text, so batch 0 fails as
// a whole. Its single tries then embed the other 49 chunks.
TEST_F(ProcessTest, AChunkTheProviderRefusesFailsAloneNotWithItsBatch) {
  // 20 posts of 3 chunks: batches of 50 and 10; one text of the first is always refused.
  for (int post = 1; post <= 20; ++post) {
    auto topic = post == 7 ? std::string("poisoned") : "crop" + std::to_string(post);
    wp_.add_post(post, "Post " + std::to_string(post), three_sections(topic));
  }
  std::string id = crawled_site();
  openai_.refuse_inputs_containing("water the poisoned");

  LogCapture logs;
  EXPECT_EQ(process_ok(id),
            result_record(id, 20, 60, 0, 59, 1, "1 chunks failed to embed. Results may be incomplete."));
  auto refused = id + "_7_1";
  EXPECT_TRUE(logs.contains("Retrying batch 0 one chunk at a time"));
  EXPECT_TRUE(logs.mentions("Failed to embed chunk " + refused + ": OpenAI API error (400 Bad Request): "));
  auto inputs = embedding_inputs();
  // The refused text fails all three attempts; then each of the 50 chunks is sent alone, and only
  // one fails.
  ASSERT_EQ(inputs.size(), 3u + 50u + 1u) << "three attempts, fifty single tries, the second batch";
  auto reports = progress();
  EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_tuple("embedding", 49, 60, "Embedded 49/60 chunks")),
            reports.end());
  auto chunks = db_->get_chunks_for_site(id).value();
  for (const auto& chunk : chunks) EXPECT_EQ(chunk.embedded_at.has_value(), chunk.id != refused) << chunk.id;
  EXPECT_EQ(search(id, "pick ripe crop9 before the frost").at(0).post_id, 9);
  // Post 7's harvest chunk is still indexed, even though its care chunk failed.
  EXPECT_EQ(search(id, "pick ripe poisoned before the frost").at(0).post_id, 7) << "its other chunks are in";

  // Alone, the chunk is its own batch: its attempts fail, no single tries follow.
  auto before = embedding_inputs().size();
  // When every chunk of a run fails, the message becomes the "All … failed" warning about the key
  // and provider settings.
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 20, 0, 1,
                                          "All 1 chunks failed to embed. Check your API key and provider settings."));
  // A one-chunk batch gets its three attempts and no single tries, since splitting it would resend
  // the same text.
  EXPECT_EQ(embedding_inputs().size(), before + 3);
}

// A 429 on the first single try ends the single tries of that batch: 3 attempts + 1 single try = 4
// requests. All three chunks count as failed.
TEST_F(ProcessTest, SingleTriesStopAtAnErrorNoTextCouldCure) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  openai_.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(500, R"({"error":{"message":"overloaded"}})"), 3);
  openai_.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(429, R"({"error":{"message":"slow down"}})"));

  LogCapture logs;
  EXPECT_EQ(process_ok(id), result_record(id, 1, 3, 0, 0, 3,
                                          "All 3 chunks failed to embed. Check your API key and provider settings."));
  EXPECT_EQ(embedding_inputs().size(), 3u + 1u);
  EXPECT_TRUE(logs.mentions("Stopped retrying batch 0 one chunk at a time: OpenAI API error (429 Too Many Requests)"));
}

// Twelve posts are cleaned; the answer function below measures how many cleanings overlap.
TEST_F(ProcessTest, AtMostFivePostsAreCleanedAtOnce) {
  constexpr int kPosts = 12;
  for (int post = 1; post <= kPosts; ++post) wp_.add_post(post, "Post", three_sections("crop" + std::to_string(post)));
  std::string id = crawled_site();

  // The first cleanings are held until five are in progress at once (a lower limit would
  // hold them until the deadline); after that none waits, and a higher limit would let
  // more than five overlap.
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0, started = 0, most = 0;
  // `started == kPosts` lets the last cleanings through even if fewer than five are ever in
  // flight. wait_for releases the mutex while waiting, so the other cleanings can come in.
  openai_.set_chat_answer([&](std::string_view prompt) {
    std::unique_lock lock(mutex);
    ++in_flight;
    ++started;
    most = std::max(most, in_flight);
    changed.notify_all();
    changed.wait_for(lock, 30s, [&] { return most >= 5 || started == kPosts; });
    --in_flight;
    return echo_cleaning_input(prompt);
  });

  EXPECT_EQ(process_ok(id), result_record(id, kPosts, 3 * kPosts, 0, 3 * kPosts, 0));
  // Exactly five shows both bounds: with fewer allowed, `most` would stay under 5, and with more
  // allowed it would go above 5.
  EXPECT_EQ(most, 5);
  auto reports = progress();
  for (int done = 1; done <= kPosts; ++done) {
    // Reports 2 to 13 are the per-post reports; their current counts must run 1, 2, … 12 whatever
    // order the cleanings finish in.
    EXPECT_EQ(std::get<1>(reports[1 + done]), done) << "one report per post, counts never going back";
  }
}

TEST_F(ProcessTest, AReplyWithoutAVectorFailsThatChunkOnly) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  // The reply leaves out the vector for input 1 only, so just that chunk fails and the other two
  // are stored.
  openai_.omit_embedding_at(1);

  EXPECT_EQ(process_ok(id), result_record(id, 1, 3, 0, 2, 1, "1 chunks failed to embed. Results may be incomplete."));
  auto chunks = db_->get_chunks_for_site(id).value();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_FALSE(chunks[1].embedded_at);
  EXPECT_FALSE(db_->get_chunk_embedding(chunks[1].id).value()) << "no empty vector is stored";
  // Only the two stored chunks are indexed, so even a loose match finds no more than two hits.
  EXPECT_EQ(search(id, "water the tomato in the morning").size(), 2u);
}

// A reply with two vectors for three texts cannot be matched to its chunks, so none of the batch
// is kept. The fault applies to one request, yet all three chunks fail, so this mismatch is
// neither retried nor split into single tries.
TEST_F(ProcessTest, AReplyWithTooFewVectorsFailsItsWholeBatch) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  std::vector<float> vector(kDimension, 0.5F);
  json::Json data = json::Json::array();
  for (int i = 0; i < 2; ++i) data.push_back({{"embedding", vector}, {"index", i}, {"object", "embedding"}});
  openai_.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(200, json::dump(json::Json{{"data", data}})), 1);

  LogCapture logs;
  EXPECT_EQ(process_ok(id), result_record(id, 1, 3, 0, 0, 3,
                                          "All 3 chunks failed to embed. Check your API key and provider settings."));
  EXPECT_TRUE(logs.contains("Embedding count mismatch in batch 0: expected 3, got 2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 0) << "none of the batch is stored";
  EXPECT_EQ(progress(), (decltype(progress()){{"processing", 0, 0, "Preparing posts..."},
                                              {"processing", 0, 1, "Processing 1 posts..."},
                                              {"processing", 1, 1, "Processed 1/1 posts (3 chunks)"},
                                              {"embedding", 0, 0, "Starting embedding generation..."},
                                              {"complete", 0, 0, "Complete! 1 posts, 0 chunks embedded"}}))
      << "no report for the failed batch, no indexing";
  // The failed chunks keep no embedded_at, so the next run sends them again.
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 1, 3, 0)) << "a later run takes the batch up again";
}

TEST_F(ProcessTest, AFailedEmbeddingWriteFailsThatChunkOnly) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  // The LIKE underscore matches any character, so this refuses any chunk id ending in 1. Of the
  // three chunks here, only "<site>_1_1" ends in 1.
  exec("CREATE TRIGGER refused BEFORE INSERT ON chunk_embeddings WHEN NEW.chunk_id LIKE '%_1' "
       "BEGIN SELECT RAISE(ABORT, 'embedding refused'); END");

  LogCapture logs;
  EXPECT_EQ(process_ok(id), result_record(id, 1, 3, 0, 2, 1, "1 chunks failed to embed. Results may be incomplete."));
  EXPECT_TRUE(logs.contains("Failed to save embedding: embedding refused"));
  auto chunks = db_->get_chunks_for_site(id).value();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_TRUE(chunks[0].embedded_at);
  // The refused insert fails only its own chunk; the batch's other writes stand.
  EXPECT_FALSE(chunks[1].embedded_at) << "left for the next run";
  EXPECT_TRUE(chunks[2].embedded_at) << "the rest of the batch is kept";
  EXPECT_EQ(search(id, "water the tomato in the morning").size(), 2u);
}

// Every cleaning fails (503), the first embedding reply lacks one vector, and post 4's chunk
// writes are refused. The result must count each failure and join the three warnings in this
// order.
TEST_F(ProcessTest, EveryFailureIsCountedAndTheWarningsAreJoined) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  wp_.add_post(3, "Sourdough", three_sections("sourdough"));
  wp_.add_post(4, "Pinned", three_sections("pinned"));
  std::string id = crawled_site();
  openai_.add_fault(FakeOpenAI::kChatPath, FakeFault::answer(503, "{}"));
  openai_.omit_embedding_at(0);
  exec("CREATE TRIGGER pinned BEFORE INSERT ON chunks WHEN NEW.post_id = 4 "
       "BEGIN SELECT RAISE(ABORT, 'chunks of post 4 are refused'); END");

  LogCapture logs;
  auto result = process_ok(id);
  EXPECT_EQ(result, result_record(id, 3, 9, 0, 8, 1,
                                  "1 chunks failed to embed. Results may be incomplete. Content cleaning failed for 3 "
                                  "of 3 posts — results may be lower quality. Failed to process post 4: Failed to "
                                  "create chunk: chunks of post 4 are refused"));
  EXPECT_TRUE(logs.contains("Failed to process post 4: Failed to create chunk: chunks of post 4 are refused"));
  EXPECT_TRUE(logs.contains("Step 2 complete: 3 posts processed, 9 chunks created, 0 skipped, 3 cleaning fallbacks"));
  // Four posts are cleaned, post 4 included, and each cleaning waits twice between its three
  // attempts. Post 4 fails only later, when its chunks are written.
  EXPECT_EQ(waits_, 8) << "two waits for each post's cleaning";
}

// When writing chunks fails, a post counts as a failure, not a skip. Its content hash is not
// saved, so the next run processes it again; the stub is still skipped.
TEST_F(ProcessTest, PostsWhoseWritesFailAreFailuresNotSkips) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  wp_.add_post(3, "Stub", "<p>Too short.</p>");
  std::string id = crawled_site();
  exec("CREATE TRIGGER refused BEFORE INSERT ON chunks BEGIN SELECT RAISE(ABORT, 'disk full'); END");

  auto result = process_ok(id);
  EXPECT_EQ(result, result_record(id, 0, 0, 1, 0, 0,
                                  "Failed to process post 1: Failed to create chunk: disk full Failed to process post "
                                  "2: Failed to create chunk: disk full"));
  // With nothing processed, the run still ends with a complete report.
  EXPECT_EQ(progress().back(), std::make_tuple("complete", 0, 0, "Complete! 0 posts, 0 chunks embedded"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE content_hash IS NOT NULL"), 0) << "tried again next time";

  exec("DROP TRIGGER refused");
  EXPECT_EQ(process_ok(id), result_record(id, 2, 6, 1, 6, 0));
}

// An Ollama reply with no "response" text, or one cut off at its length limit, counts as a failed
// cleaning. It is retried and then falls back to the Markdown; it is never taken as a noise-only
// answer.
TEST_F(ProcessTest, ACleaningReplyWithoutItsTextOrCutOffFallsBackToTheMarkdown) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  std::string id = crawled_site();
  use_ollama();
  struct Case {
    const char* name;
    std::string reply;
    std::string why;
  };
  for (const auto& c : {Case{"no text", R"({"model":"llama3.2","done":true,"done_reason":"stop"})",
                             "The model's reply has no text"},
                        Case{"cut off", R"({"model":"llama3.2","response":"## tomato basics","done":true,)"
                                        R"("done_reason":"length"})",
                             "The model's reply was cut off at its output limit"}}) {
    SCOPED_TRACE(c.name);
    // Clearing resets the content hashes, so both posts are cleaned again in each case.
    ASSERT_TRUE(invoke("clear_site_processing", {{"siteId", id}}));
    // Six faults = three attempts for each of the two posts.
    ollama_.add_fault(FakeOllama::kGeneratePath, FakeFault::answer(200, c.reply), 6);
    waits_ = 0;

    LogCapture logs;
    EXPECT_EQ(process_ok(id),
              result_record(id, 2, 6, 0, 6, 0,
                            "Content cleaning failed for 2 of 2 posts — results may be lower quality."));
    EXPECT_TRUE(logs.contains("Failed to clean post 1 after retries: " + c.why + ", using raw markdown"));
    EXPECT_FALSE(logs.mentions("noise-only"));
    EXPECT_EQ(waits_, 4) << "retried like any other failed cleaning";
    auto posts = db_->get_posts_for_site(id).value();
    for (const auto& post : posts) EXPECT_EQ(post.content_clean, post.content_markdown);
  }
}

// The trigger refuses the embedded_at update of the third chunk, which ends the whole job with a
// database error. The batch's embedding inserts are rolled back with it, and no collection is
// made.
TEST_F(ProcessTest, AFailedStatusWriteRollsItsBatchBackAndFailsTheJob) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  exec("CREATE TRIGGER stuck BEFORE UPDATE OF embedded_at ON chunks WHEN NEW.chunk_index = 2 "
       "BEGIN SELECT RAISE(ABORT, 'chunk 2 is stuck'); END");

  auto result = process(id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database error: chunk 2 is stuck");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 0) << "the batch's embeddings went with it";
  EXPECT_EQ(embedded_chunks(id), 0);
  EXPECT_FALSE(has_collection(id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'failed' AND error = 'Database error: chunk 2 is stuck'"),
            1);

  exec("DROP TRIGGER stuck");
  // After the trigger is dropped, the three chunks are still waiting and get embedded.
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 1, 3, 0));
}

// Each case uses a fresh site; the site is deleted at the end so the next case starts from
// nothing.
TEST_F(ProcessTest, VectorsOfAnotherLengthThanTheModelsAreRefusedBeforeAnythingIsStored) {
  // A model missing from the dimension table (or answering longer vectors than it says),
  // and one answering shorter ones.
  struct Case {
    const char* name;
    std::function<void()> configure;
    std::string refusal;
  };
  // Ollama answers 1024 values where nomic-embed-text gives 768, and OpenAI answers 8 where
  // text-embedding-3-small gives 1536.
  std::vector<Case> cases{
      {"longer", [&] { use_ollama(); ollama_.set_dimension(1024); },
       "Embedding has 1024 values but the collection expects 768 (model nomic-embed-text)"},
      {"shorter", [&] { openai_.set_dimension(8); },
       "Embedding has 8 values but the collection expects 1536 (model text-embedding-3-small)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wp_.add_post(1, "Tomatoes", three_sections("tomato"));
    std::string id = crawled_site();
    c.configure();

    LogCapture logs;
    EXPECT_EQ(process_ok(id), result_record(id, 1, 3, 0, 0, 3,
                                            "All 3 chunks failed to embed. Check your API key and provider settings."));
    EXPECT_TRUE(logs.contains(c.refusal));
    auto entries = logs.entries();
    auto is_refusal = [&](const auto& entry) { return entry.message == c.refusal; };
    // The refusal is logged once for the whole batch of three, which also shows that no single
    // tries follow it.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), is_refusal), 1)
        << "once per batch, not once per chunk";
    EXPECT_EQ(embedded_chunks(id), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 0);
    EXPECT_FALSE(has_collection(id));

    // Removing the setting returns to OpenAI, and resetting its length makes its vectors fit
    // again.
    ASSERT_TRUE(db_->delete_setting("ai_provider"));
    openai_.set_dimension(kDimension);
    EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 1, 3, 0)) << "a later run with a fitting model embeds them";
    // Chunk 2 is the harvest section, the one holding "pick ripe tomato before the frost".
    EXPECT_EQ(search(id, "pick ripe tomato before the frost").at(0).chunk_index, 2);
    ASSERT_TRUE(invoke("delete_site", {{"id", id}}));
  }
}

// A one-time 401 fails all six chunks without retries. Post 2's row is then deleted. On the next
// run its three chunks fail and only post 1's three are embedded and indexed.
TEST_F(ProcessTest, ChunksOfAPostThatIsGoneFailAndStayOutOfTheCollection) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  std::string id = crawled_site();
  openai_.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(401, R"({"error":{"message":"bad key"}})"), 1);
  EXPECT_EQ(process_ok(id)["chunks_failed"], 6);
  exec("DELETE FROM posts WHERE id = 2");

  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 1, 3, 3, "3 chunks failed to embed. Results may be incomplete."));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings WHERE chunk_id IN (SELECT id FROM chunks WHERE post_id = 2)"),
            0);
  auto hits = search(id, "water the bicycle in the morning");
  ASSERT_EQ(hits.size(), 3u);
  for (const auto& hit : hits) EXPECT_EQ(hit.post_id, 1);
}

// A 401 is neither retried nor split, so a run where every chunk fails makes no indexing reports
// and creates no collection.
TEST_F(ProcessTest, EveryBatchFailingLeavesTheCollectionAlone) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  openai_.add_fault(FakeOpenAI::kEmbeddingsPath, FakeFault::answer(401, R"({"error":{"message":"bad key"}})"));

  auto result = process_ok(id);
  EXPECT_EQ(result, result_record(id, 1, 3, 0, 0, 3,
                                  "All 3 chunks failed to embed. Check your API key and provider settings."));
  EXPECT_EQ(openai_.requests_to(FakeOpenAI::kEmbeddingsPath).size(), 1u) << "a refused key is not retried";
  for (const auto& report : progress()) EXPECT_NE(std::get<0>(report), "indexing");
  EXPECT_FALSE(has_collection(id));
  EXPECT_EQ(progress().back(), std::make_tuple("complete", 0, 0, "Complete! 1 posts, 0 chunks embedded"));
}

// With no key, posts are still turned into chunks without any cleaning request, and the job fails
// when embedding starts. The chunks stay, waiting for a later run.
TEST_F(ProcessTest, WithoutAnApiKeyTheEmbeddingStepFailsTheJob) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  ASSERT_TRUE(storage::SecretStore::delete_secret(*db_, storage::provider_api_key("openai")));

  auto result = process(id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI provider error: OpenAI API key not configured. Please add it in Settings.");
  EXPECT_TRUE(openai_.requests().empty()) << "no cleaning without a provider";
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunks"), 3) << "the processed posts stay";
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'failed' AND error = '" + result.error() + "'"), 1);

  // The next run takes the waiting chunks up again once the key is back.
  ASSERT_TRUE(storage::SecretStore::set(*db_, storage::provider_api_key("openai"), openai_.api_key()));
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 1, 3, 0));
}

// Clearing drops the collection, the embeddings and the content hashes but keeps the posts'
// Markdown, so the next run redoes every post.
TEST_F(ProcessTest, ClearingThenProcessingAgainRebuildsEverything) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  wp_.add_post(2, "Bicycles", three_sections("bicycle"));
  std::string id = crawled_site();
  process_ok(id);
  ASSERT_TRUE(has_collection(id));

  LogCapture logs;
  EXPECT_TRUE(invoke_ok("clear_site_processing", {{"siteId", id}}).is_null());
  EXPECT_TRUE(logs.contains("Clearing processing data for site: " + id));
  EXPECT_TRUE(logs.contains("Processing data cleared for site: " + id));
  EXPECT_FALSE(has_collection(id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE content_hash IS NOT NULL"), 0);
  auto status = invoke_ok("get_processing_status", {{"siteId", id}});
  EXPECT_EQ(status["total_chunks"], 0);
  EXPECT_EQ(status["posts_with_markdown"], 2);
  EXPECT_FALSE(status["is_fully_embedded"].get<bool>());
  EXPECT_TRUE(invoke_ok("clear_site_processing", {{"siteId", id}}).is_null()) << "clearing twice";

  EXPECT_EQ(process_ok(id), result_record(id, 2, 6, 0, 6, 0));
  EXPECT_EQ(search(id, "pick ripe bicycle before the frost")[0].post_id, 2);
}

TEST_F(ProcessTest, ClearingIsRefusedWhileAJobRunsAndNeedsNoStore) {
  wp_.add_post(1, "Tomatoes", three_sections("tomato"));
  std::string id = crawled_site();
  {
    // Holding this job guard marks a processing job as running for the site.
    auto guard = state_->start_job(id, JobType::Processing);
    ASSERT_TRUE(guard);
    auto refused = invoke("clear_site_processing", {{"siteId", id}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A processing job is already running for this site");
    auto second = process(id);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "A processing job is already running for this site");
    // Completing the guard ends the job, so clearing is allowed again after this block.
    std::move(*guard).complete();
  }
  // Never processed: no vector directory, and none is made.
  EXPECT_TRUE(invoke_ok("clear_site_processing", {{"siteId", id}}).is_null());
  // Clearing a site never processed must not create the vectors directory.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "vectors"));
}

// An unknown site gives a zeroed status rather than an error, and clearing it does nothing.
TEST_F(ProcessTest, StatusOfAnUnknownSiteIsAllZeros) {
  EXPECT_EQ(json::dump(invoke_ok("get_processing_status", {{"siteId", "nobody"}})),
            R"({"site_id":"nobody","total_posts":0,"posts_with_markdown":0,"posts_with_clean":0,"total_chunks":0,)"
            R"("embedded_chunks":0,"is_fully_processed":false,"is_fully_embedded":false})");
  EXPECT_TRUE(invoke_ok("clear_site_processing", {{"siteId", "nobody"}}).is_null());
}

// The site is added but never crawled, so the run finds 0 posts, sends only the preparing report
// and still records a completed job.
TEST_F(ProcessTest, ASiteWithoutPostsCompletesAtOnce) {
  std::string id = add_site(wp_);
  LogCapture logs;
  EXPECT_EQ(process_ok(id), result_record(id, 0, 0, 0, 0, 0));
  EXPECT_TRUE(logs.contains("Found 0 posts for site " + id));
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE job_type = 'processing' AND status = 'completed'"), 1);
}

}  // namespace
}  // namespace tavrin::commands
