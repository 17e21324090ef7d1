/*
 * Exercises process_single_post, which takes a post's prepared Markdown and hash, optionally
 * cleans the text through an AI provider with retries, then writes the clean text, hash and word
 * count to the post row and replaces the post's chunk rows. The fixture opens a real database in a
 * temporary directory holding one site and post 7. It can seed an earlier run with chunks, two of
 * them embedded, and it records retry waits instead of sleeping. expect_processed rebuilds the
 * expected chunks by cutting the clean text before each "## " heading and compares them with the
 * stored rows. Cases cover no provider, a cleaned reply, short input, the SKIP answer, failures
 * that fall back to the Markdown, failed writes that leave the earlier state intact, and posts
 * processed concurrently.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <atomic>
#include <thread>

#include "ai/openai.h"
#include "commands/process_post.h"
#include "pipeline/hasher.h"
#include "runtime.h"
#include "storage/db/database.h"
#include "support/cleaning_request.h"
#include "support/fake_openai.h"
#include "support/log_capture.h"
#include "support/recording_sleeper.h"
#include "support/scripted_provider.h"
#include "support/temp_dir.h"
#include "time/rfc3339.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using pipeline::ContentHasher;
using pipeline::chunker::Chunker;
using std::chrono::milliseconds;
using storage::models::Chunk;
using storage::models::Post;
using tavrin::testing::LogCapture;
using tavrin::testing::ScriptedProvider;

// Chunk ids are the site id, post id and chunk index joined by underscores, so the chunk_id_taken
// case spells out this site's id with _7_2.
constexpr std::string_view kSiteId = "3f6c2a8e-1b4d-4c9a-9e7f-0a1b2c3d4e5f";
constexpr std::int64_t kPostId = 7;

// The 500 text is retried until attempts run out, while the 401 text stops after one request, as
// the failure cases show.
const std::string k500 = "OpenAI Completion error (500 Internal Server Error): upstream";
const std::string k401 = "OpenAI Completion error (401 Unauthorized): bad key";

// Repeats the word until there are at least `bytes` bytes, cuts to exactly that length and ends
// with a period. For example, paragraph("short", 60) is 60 bytes, which the log reports as "60
// chars".
std::string paragraph(std::string_view word, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += std::string(word) + " ";
  text.resize(bytes);
  text.back() = '.';
  return text;
}

// Three sections of about 160 bytes: three pieces, none long enough to lend an overlap.
std::string three_sections() {
  // Each section is a 10-byte "## Name\n\n" line plus a 150-byte paragraph, 160 bytes in all.
  return "## Alpha\n\n" + paragraph("alpha", 150) + "\n\n## Beta\n\n" + paragraph("beta", 150) + "\n\n## Gamma\n\n" +
         paragraph("gamma", 150);
}

// The hash is computed the same way the stored content_hash is, so tests can check whether a run
// replaced it.
PreparedPost prepared(std::string markdown, std::int64_t post_id = kPostId) {
  auto hash = ContentHasher::hash(markdown);
  return PreparedPost{std::move(markdown), std::move(hash), post_id};
}

// The input Markdown of a cleaning request, as a model that changes nothing returns it.
Result<std::string> echo_input(std::string_view prompt, const utils::CallLimits&) {
  return tavrin::testing::cleaning_input(prompt);
}

class ProcessPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::db::Database::open(dir_ / "tavrin.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = std::move(*opened);
    // The site's password field holds the stored-password marker rather than a password.
    ASSERT_TRUE(db_->create_site({std::string(kSiteId), "Blog", "https://blog.example", "admin",
                                  std::string(storage::models::kStoredPasswordMarker), std::nullopt,
                                  "2026-01-01T00:00:00+00:00"}));
    add_post(kPostId);
  }

  // Each post starts with crawled raw and clean text. expect_processed checks that the raw HTML
  // survives processing.
  void add_post(std::int64_t id) {
    Post post;
    post.id = id;
    post.site_id = std::string(kSiteId);
    post.post_type = "post";
    post.title = "Post " + std::to_string(id);
    post.permalink = "https://blog.example/p" + std::to_string(id);
    post.content_raw = "<p>crawled html</p>";
    post.content_clean = "crawled visible text";
    post.word_count = 3;
    ASSERT_TRUE(db_->upsert_post(post));
  }

  // A post processed by an earlier run: texts, hash, `chunks` chunks, the first two embedded.
  void seed_earlier_run(std::int32_t chunks = 4) {
    // Gives the post an old hash that differs from any new Markdown's hash, which the failed-write
    // cases rely on.
    ASSERT_TRUE(db_->update_post_processed_content(kSiteId, kPostId, "old markdown", "old clean", "old-hash", 2));
    for (std::int32_t index = 0; index < chunks; ++index) {
      Chunk chunk;
      // These ids follow the same site_post_index scheme a new run uses, so the new chunks at
      // indexes 0 and 1 take the same ids as these old rows.
      chunk.id = fmt::format("{}_{}_{}", kSiteId, kPostId, index);
      chunk.site_id = std::string(kSiteId);
      chunk.post_id = kPostId;
      chunk.chunk_index = index;
      chunk.content = "old piece " + std::to_string(index);
      chunk.content_hash = ContentHasher::hash(chunk.content);
      chunk.word_count = 3;
      chunk.token_count = 3;
      chunk.created_at = "2026-01-02T00:00:00+00:00";
      ASSERT_TRUE(db_->create_chunk(chunk));
      // Only indexes 0 and 1 get an embedding row and an embedded status, so stored_embeddings
      // counts 2 after seeding.
      if (index < 2) {
        ASSERT_TRUE(db_->create_chunk_embedding({chunk.id, {0.5F, 0.25F}, "m", 2, "2026-01-02T00:00:00+00:00"}));
        ASSERT_TRUE(db_->update_chunk_embedding_status(chunk.id, "m", "2026-01-02T00:00:00+00:00"));
      }
    }
  }

  Result<PostOutcome> process(const ai::AIProvider* provider, const PreparedPost& post,
                              milliseconds timeout = pipeline::kCleanAttemptTimeout) {
    // The retry sleeper is the recording one, so waits between attempts are collected in
    // sleeper_.waits and take no time.
    return process_single_post(*db_, kSiteId, provider, chunker_, post, {timeout, sleeper_.sleeper()});
  }

  Post stored_post(std::int64_t id = kPostId) { return db_->get_post(kSiteId, id).value().value(); }

  // Reads every chunk of the site and keeps only those of the given post, in the order the
  // database returns them.
  std::vector<Chunk> stored_chunks(std::int64_t post_id = kPostId) {
    std::vector<Chunk> chunks;
    auto all = db_->get_chunks_for_site(kSiteId).value();
    for (auto& chunk : all) {
      if (chunk.post_id == post_id) chunks.push_back(std::move(chunk));
    }
    return chunks;
  }

  std::size_t stored_embeddings() { return db_->get_embeddings_for_site(kSiteId).value().size(); }

  // Runs raw SQL through the locked connection. The write-fault cases use it to install and drop
  // failing triggers.
  void exec(std::string_view sql) {
    auto locked = db_->conn();
    ASSERT_TRUE(locked) << locked.error().message;
    auto done = (*locked)->execute_batch(sql);
    ASSERT_TRUE(done) << done.error().message << " in " << sql;
  }

  // The stored processed texts and chunks of the post and an earlier run's text
  // reproduced: what processing `markdown` as the clean text must store.
  void expect_processed(const PreparedPost& post, std::string_view clean_text) {
    auto row = stored_post();
    EXPECT_EQ(row.content_markdown, post.markdown);
    EXPECT_EQ(row.content_clean, std::string(clean_text));
    EXPECT_EQ(row.content_hash, post.content_hash);
    EXPECT_EQ(row.word_count, static_cast<std::int32_t>(Chunker::count_words(clean_text)));
    EXPECT_EQ(row.content_raw, "<p>crawled html</p>");  // crawled data untouched

    // The clean texts of these tests are "## Heading" sections too short to be split or to
    // lend an overlap (or one paragraph without a heading): one chunk per section, each
    // with its lines up to the blank line before the next heading.
    std::vector<std::string> sections;
    // For a text "## A\n\nx.\n\n## B\n\ny.", the first section ends just after the "\n" that
    // precedes "\n## B". The next section starts at "## B". So every section except the last keeps
    // one trailing newline, and a text with no "\n\n## " stays one section.
    for (std::size_t start = 0; start < clean_text.size();) {
      auto next = clean_text.find("\n\n## ", start);
      auto end = next == std::string_view::npos ? clean_text.size() : next + 1;
      sections.emplace_back(clean_text.substr(start, end - start));
      start = next == std::string_view::npos ? end : next + 2;
    }
    auto chunks = stored_chunks();
    ASSERT_EQ(chunks.size(), sections.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].content, sections[i]) << i;
  }

  tavrin::testing::TempDir dir_;
  std::unique_ptr<storage::db::Database> db_;
  Chunker chunker_;  // 100 / 2000 / 0.15, as a processing run builds it
  tavrin::testing::RecordingSleeper sleeper_;
};

// Outcome fields: chunks created, skipped, and fell back to the Markdown. Here there are three
// chunks, with no skip and no fallback.
TEST_F(ProcessPostTest, WithoutProviderTheMarkdownIsTheCleanTextAndBecomesChunkRows) {
  LogCapture log;
  auto post = prepared(three_sections());
  auto outcome = process(nullptr, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{3, false, false}));
  expect_processed(post, post.markdown);

  auto chunks = stored_chunks();
  ASSERT_EQ(chunks.size(), 3u);
  const char* headings[] = {"Alpha", "Beta", "Gamma"};
  for (std::int32_t i = 0; i < 3; ++i) {
    const auto& chunk = chunks[i];
    // Ids follow the site_post_index scheme, and every chunk of one run shares a single creation
    // stamp.
    EXPECT_EQ(chunk.id, fmt::format("{}_7_{}", kSiteId, i));
    EXPECT_EQ(chunk.site_id, kSiteId);
    EXPECT_EQ(chunk.post_id, kPostId);
    EXPECT_EQ(chunk.chunk_index, i);
    EXPECT_EQ(chunk.heading, std::string(headings[i]));
    EXPECT_EQ(chunk.content_hash, ContentHasher::hash(chunk.content));
    EXPECT_EQ(chunk.word_count, static_cast<std::int32_t>(Chunker::count_words(chunk.content)));
    EXPECT_EQ(chunk.token_count, static_cast<std::int32_t>(Chunker::estimate_tokens(chunk.content)));
    EXPECT_EQ(chunk.embedding_model, std::nullopt);
    EXPECT_EQ(chunk.embedded_at, std::nullopt);
    EXPECT_EQ(chunk.created_at, chunks[0].created_at);
  }
  EXPECT_TRUE(time::parse_rfc3339(chunks[0].created_at).has_value()) << chunks[0].created_at;
  EXPECT_FALSE(log.mentions("calling LLM"));
  EXPECT_TRUE(log.contains("Post 7 saved with 3 chunks"));
}

TEST_F(ProcessPostTest, TheModelsCleanedTextIsStoredAndChunked) {
  LogCapture log;
  std::string cleaned = "## Kept\n\n" + paragraph("kept", 200);
  // The reply is padded with blank lines and spaces. The stored clean text equals `cleaned`, so
  // the padding is trimmed, and the single section gives one chunk.
  ScriptedProvider provider("\n\n" + cleaned + "\n  \n");
  auto post = prepared(three_sections() + "\n\nShare this post! Subscribe!");
  auto outcome = process(&provider, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{1, false, false}));
  expect_processed(post, cleaned);
  ASSERT_EQ(provider.calls(), 1u);
  EXPECT_NE(provider.prompts()[0].find(post.markdown), std::string::npos);
  EXPECT_TRUE(log.contains(fmt::format("Post 7 calling LLM for cleaning ({} chars)", post.markdown.size())));
  EXPECT_TRUE(log.contains(fmt::format("Post 7 LLM cleaned: {} -> {} chars", post.markdown.size(), cleaned.size())));
  // A first attempt that succeeds leaves no retry waits.
  EXPECT_TRUE(sleeper_.waits.empty());
}

TEST_F(ProcessPostTest, ShortMarkdownIsKeptWithoutARequestAndIsNoFallback) {
  LogCapture log;
  ScriptedProvider provider(std::string("must not be asked"));
  // Sixty bytes is too short to be sent. The text is kept as is, yet the log still reports a
  // cleaning from 60 to 60 chars, and the fallback flag stays false.
  auto post = prepared(paragraph("short", 60));
  auto outcome = process(&provider, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{1, false, false}));
  EXPECT_EQ(provider.calls(), 0u);
  expect_processed(post, post.markdown);
  EXPECT_TRUE(log.contains("Post 7 calling LLM for cleaning (60 chars)"));
  EXPECT_TRUE(log.contains("Post 7 LLM cleaned: 60 -> 60 chars"));
}

TEST_F(ProcessPostTest, TheSkipAnswerLeavesThePostExactlyAsItWas) {
  seed_earlier_run();
  auto before_post = stored_post();
  auto before_chunks = stored_chunks();
  LogCapture log;
  // The SKIP answer counts even with surrounding whitespace. The outcome is zero chunks with
  // skipped set, and the post, its chunks and both embeddings stay exactly as seeded.
  ScriptedProvider provider(std::string("\n SKIP \n"));
  auto outcome = process(&provider, prepared(three_sections()));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{0, true, false}));
  EXPECT_EQ(stored_post(), before_post);
  EXPECT_EQ(stored_chunks(), before_chunks);
  EXPECT_EQ(stored_embeddings(), 2u);
  EXPECT_TRUE(log.contains("Post 7 is noise-only, skipping"));
  EXPECT_FALSE(log.mentions("chunking"));
}

// Describes how one run of cleaning attempts fails: the provider's scripted answers, the number of
// requests expected, the waits between them, and the error that ends up in the log.
struct FailureCase {
  const char* name;
  std::vector<Result<std::string>> script;  // empty: every attempt runs out of its 20 ms
  std::size_t requests;
  std::vector<milliseconds> waits;
  std::string last_error;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CleaningFailure : public ProcessPostTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CleaningFailure, FallsBackToTheMarkdown) {
  const auto& c = GetParam();
  LogCapture log;
  // An empty script gives a provider that never answers, and a 20 ms attempt limit makes each of
  // its three attempts time out quickly.
  auto provider = c.script.empty() ? ScriptedProvider::until_deadline() : ScriptedProvider::in_order(c.script);
  auto post = prepared(three_sections());
  auto outcome = c.script.empty() ? process(&provider, post, 20ms) : process(&provider, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{3, false, true}));
  EXPECT_EQ(provider.calls(), c.requests);
  EXPECT_EQ(sleeper_.waits, c.waits);
  expect_processed(post, post.markdown);
  EXPECT_TRUE(log.contains("Failed to clean post 7 after retries: " + c.last_error + ", using raw markdown"));
}

// Three attempts of a 500 send three requests with waits of 1 s and 2 s between them. The 401
// stops after the first request with no wait, so the scripted "never" is never returned. Three
// timeouts wait the same way as the 500 case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleaningFailure,
    ::testing::Values(FailureCase{"server_error_three_times", {tl::unexpected(k500)}, 3, {1s, 2s}, k500},
                      FailureCase{"unauthorized_once", {tl::unexpected(k401), std::string("never")}, 1, {}, k401},
                      FailureCase{"timing_out_three_times", {}, 3, {1s, 2s}, "timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessPostTest, ProcessingAgainReplacesTheChunksAndDropsTheirEmbeddings) {
  // Seeds four chunks, two of them embedded. The new run yields three, so the old index 3 must
  // also go.
  seed_earlier_run();
  ASSERT_EQ(stored_chunks().size(), 4u);
  auto post = prepared(three_sections());
  auto outcome = process(nullptr, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->chunks_created, 3);
  expect_processed(post, post.markdown);
  // Replacing the chunks also removes the embeddings tied to the old ones. New rows are unembedded
  // and carry a new creation stamp.
  EXPECT_EQ(stored_embeddings(), 0u);
  for (const auto& chunk : stored_chunks()) {
    EXPECT_EQ(chunk.embedded_at, std::nullopt) << chunk.id;
    EXPECT_NE(chunk.created_at, "2026-01-02T00:00:00+00:00") << chunk.id;
  }
}

TEST_F(ProcessPostTest, OtherPostsKeepTheirChunks) {
  // Post 8 gets three chunks. Processing post 7 afterwards replaces only post 7's chunks, leaving
  // it one.
  add_post(8);
  ASSERT_TRUE(process(nullptr, prepared(three_sections(), 8)));
  ASSERT_TRUE(process(nullptr, prepared("## Only\n\n" + paragraph("only", 120))));
  EXPECT_EQ(stored_chunks(8).size(), 3u);
  EXPECT_EQ(stored_chunks(kPostId).size(), 1u);
}

// Gives a setup SQL that makes one write of the run fail, and the error text that failure must
// produce.
struct WriteFault {
  const char* name;
  std::string setup_sql;
  std::string expected_error;
};

void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

class FailedWrite : public ProcessPostTest, public ::testing::WithParamInterface<WriteFault> {};

// Whatever write fails, the post keeps its earlier texts, hash, chunks and embeddings, so
// its stored hash still differs from the new Markdown and the next run processes it again.
TEST_P(FailedWrite, LeavesNothingHalfWritten) {
  const auto& c = GetParam();
  // Two seeded chunks cover indexes 0 and 1 only. In chunk_id_taken, the id for index 2 is
  // therefore held only by the other site's row.
  seed_earlier_run(2);
  auto before_post = stored_post();
  auto before_chunks = stored_chunks();
  exec(c.setup_sql);

  auto post = prepared(three_sections());
  auto outcome = process(nullptr, post);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), c.expected_error);
  EXPECT_EQ(stored_post(), before_post);
  EXPECT_EQ(stored_chunks(), before_chunks);
  EXPECT_EQ(stored_embeddings(), 2u);
  // The post keeps its old hash, so the next run still sees the post as changed and processes it
  // again.
  EXPECT_NE(stored_post().content_hash, post.content_hash);

  // Removes whichever fault was installed. DROP IF EXISTS suits the case without a trigger, and
  // the DELETE only matters for chunk_id_taken. The same post must then process fully.
  exec("DROP TRIGGER IF EXISTS inject_fault; DELETE FROM chunks WHERE site_id = 'other-site';");
  auto again = process(nullptr, post);
  ASSERT_TRUE(again.has_value()) << again.error();
  expect_processed(post, post.markdown);
}

// The faults hit, in turn, the post row update, the delete of old chunks, the insert of the third
// chunk after two have succeeded, and a unique-id clash on that third chunk. In each case the
// earlier state must remain.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedWrite,
    ::testing::Values(
        WriteFault{"post_row", "CREATE TRIGGER inject_fault BEFORE UPDATE ON posts BEGIN SELECT RAISE(ABORT, 'disk gone'); END;",
                   "Failed to save post 7: disk gone"},
        WriteFault{"old_chunks", "CREATE TRIGGER inject_fault BEFORE DELETE ON chunks BEGIN SELECT RAISE(ABORT, 'disk gone'); END;",
                   "Failed to delete old chunks: disk gone"},
        WriteFault{"third_chunk",
                   "CREATE TRIGGER inject_fault BEFORE INSERT ON chunks WHEN NEW.chunk_index = 2 "
                   "BEGIN SELECT RAISE(ABORT, 'disk gone'); END;",
                   "Failed to create chunk: disk gone"},
        // A row of another site already holds the id the third piece needs.
        WriteFault{"chunk_id_taken",
                   "INSERT INTO sites (id, name, base_url, username, app_password_encrypted, created_at) "
                   "VALUES ('other-site', 'Other', 'https://other.example', 'admin', '[stored]', '2026-01-01');"
                   "INSERT INTO chunks (id, site_id, post_id, chunk_index, content, content_hash, created_at) "
                   "VALUES ('3f6c2a8e-1b4d-4c9a-9e7f-0a1b2c3d4e5f_7_2', 'other-site', 7, 2, 'x', 'h', '2026-01-01');",
                   "Failed to create chunk: UNIQUE constraint failed: chunks.id"}),
    [](const auto& info) { return std::string(info.param.name); });

// The log counts only "## Second level" and the indented "### Indented third" as H2/H3 headings.
// It does not count "# Top", "#### Fourth level" or "##NoSpace". The sample keeps each heading
// line as written, indentation included.
TEST_F(ProcessPostTest, ChunkingLogCountsSectionHeadingsAndSamplesHeadingLines) {
  LogCapture log;
  std::string text = "# Top\n\nIntro " + paragraph("intro", 120) + "\n\n## Second level\n\n" + paragraph("two", 120) +
                     "\n\n   ### Indented third\n\n" + paragraph("three", 120) + "\n\n#### Fourth level\n\n" +
                     paragraph("four", 120) + "\n\n##NoSpace\n\n" + paragraph("last", 120);
  auto post = prepared(text);
  ASSERT_TRUE(process(nullptr, post));
  // The preamble under "# Top", then a piece at each "##"/"###" line ("##NoSpace" cuts
  // too, though the log's heading count wants a space); "####" does not cut.
  EXPECT_EQ(stored_chunks().size(), 4u);
  EXPECT_TRUE(log.contains(fmt::format(
      "Post 7 chunking: {} chars, 2 H2/H3 headings -> 4 chunks. Sample: [\"# Top\",\"## Second level\",\"   ### Indented third\"]",
      text.size())));
}

TEST_F(ProcessPostTest, PostsProcessedAtOnceShareTheDatabaseWithoutLoss) {
  // (How many posts of a run are cleaned at once is the run's affair: ProcessTest.)
  constexpr std::int64_t kPosts = 12;
  for (std::int64_t id = 100; id < 100 + kPosts; ++id) add_post(id);
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  bool met = false;
  // The first request waits up to 10 s for a second one to arrive, then sets `met` so later
  // requests pass straight through. The reply echoes the input, so each post's clean text is its
  // own Markdown.
  ScriptedProvider provider([&](std::string_view prompt, const utils::CallLimits& limits) {
    {
      // The first two requests meet, so that two posts are surely in progress at once.
      std::unique_lock lock(mutex);
      ++in_flight;
      changed.notify_all();
      changed.wait_for(lock, 10s, [&] { return met || in_flight >= 2; });
      met = true;
      --in_flight;
    }
    return echo_input(prompt, limits);
  });

  // Every slot starts as a "not run" error, so an index the loop never reached fails the check
  // below.
  std::vector<Result<PostOutcome>> outcomes(kPosts, tl::unexpected(std::string("not run")));
  // Twelve posts, at most five at a time. Each call writes only its own slot of outcomes.
  for_each_bounded(kPosts, 5, [&](std::size_t i) {
    // The "Post i" suffix makes every post's Markdown and hash distinct. The last section stays
    // under its heading, so each post still gives three chunks.
    outcomes[i] = process(&provider, prepared(three_sections() + "\n\nPost " + std::to_string(i), 100 + i));
  });

  for (std::int64_t i = 0; i < kPosts; ++i) {
    ASSERT_TRUE(outcomes[i].has_value()) << outcomes[i].error();
    EXPECT_EQ(*outcomes[i], (PostOutcome{3, false, false}));
    EXPECT_EQ(stored_chunks(100 + i).size(), 3u);
    EXPECT_EQ(stored_post(100 + i).content_clean, three_sections() + "\n\nPost " + std::to_string(i));
  }
  EXPECT_TRUE(met);
}

// The cleaning path against the OpenAI wire format: a real reply is stored, and a refused
// key stops after one request and falls back.
TEST_F(ProcessPostTest, CleaningThroughTheOpenAIProvider) {
  tavrin::testing::FakeOpenAI fake;
  // The real OpenAI provider is pointed at the fake's base URL and key, so the wire format is
  // exercised end to end.
  ai::OpenAIProvider provider(fake.api_key(), std::nullopt, std::nullopt, fake.base_url());
  auto post = prepared(three_sections());

  std::string cleaned = "## Alpha\n\n" + paragraph("alpha", 150);
  // The reply's trailing newline is dropped, and the single section gives one chunk.
  fake.set_chat_reply(cleaned + "\n");
  auto outcome = process(&provider, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{1, false, false}));
  expect_processed(post, cleaned);

  LogCapture log;
  auto body = tavrin::testing::openai_error_body("Incorrect API key provided", "invalid_request_error",
                                                 "invalid_api_key");
  // From now on every chat request is answered with a 401 and this error body.
  fake.add_fault(tavrin::testing::FakeOpenAI::kChatPath, tavrin::testing::FakeFault::answer(401, body));
  outcome = process(&provider, post);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, (PostOutcome{3, false, true}));
  // Two chat requests in all: the earlier successful run and one 401. No retry follows the 401,
  // and no wait is recorded.
  EXPECT_EQ(fake.requests_to(tavrin::testing::FakeOpenAI::kChatPath).size(), 2u);
  expect_processed(post, post.markdown);
  // The logged error carries the provider's full error body.
  EXPECT_TRUE(log.contains("Failed to clean post 7 after retries: OpenAI Completion error (401 Unauthorized): " +
                           body + ", using raw markdown"));
  EXPECT_TRUE(sleeper_.waits.empty());
}

}  // namespace
}  // namespace tavrin::commands
