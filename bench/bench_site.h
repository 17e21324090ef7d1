// A site on the WordPress test double as the benchmarks use it: a migrated database in a
// temporary directory, the application state, and the site's row with its password in
// an in-memory keychain. `AiSite` adds the 1,000-post site of the processing, analysis
// and sync benchmarks with the OpenAI test double on loopback (no added latency):
// embeddings of 1,536 values that count words, a chat model that echoes cleaning
// requests, names a phrase of the source for anchor requests and describes the site.
// Single-threaded set-up; the benchmark owns it for its run.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "commands/analysis_job.h"
#include "commands/crawler.h"
#include "commands/process_job.h"
#include "jobs.h"
#include "storage/db/database.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "support/anchor_request.h"
#include "support/fake_app.h"
#include "support/fake_openai.h"
#include "support/fake_vectors.h"
#include "support/fake_wordpress.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace tavrin::bench {

struct BenchSite {
  testing::TempDir dir;
  std::shared_ptr<storage::db::Database> db;
  std::unique_ptr<AppState> state;
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
  std::string site_id = "bench-site";

  explicit BenchSite(const testing::FakeWordPress& wp) {
    db = std::shared_ptr<storage::db::Database>(storage::db::Database::open(dir / "tavrin.db").value());
    state = std::make_unique<AppState>(db);
    storage::SecretStore::use_keychain(keychain);
    (void)db->create_site(
        {site_id, "Bench", wp.base_url(), wp.username(), "[stored]", std::nullopt, "2026-01-01T00:00:00+00:00"});
    (void)storage::SecretStore::set(*db, storage::wp_password_key(site_id), wp.password());
  }
};

inline constexpr int kSitePosts = 1000;
inline constexpr int kPostSections = 6;

// About 400 words in six sections, with one external link per paragraph.
inline std::string bench_post_html(int id) {
  std::string html = "<p>Post " + std::to_string(id) + " opens with a short note about the season and the garden.</p>\n";
  for (int s = 0; s < kPostSections; ++s) {
    html += "<h2>Section " + std::to_string(s) + " of post " + std::to_string(id) + "</h2>\n";
    for (int p = 0; p < 3; ++p) {
      html += "<p>Paragraph " + std::to_string(p) + " explains how plant " + std::to_string(id * 7 + s) +
              " needs <strong>soil</strong>, seeds, water and light, and how the four work together in a "
              "<a href=\"https://example.com/guide\">small bed</a> through the year.</p>\n";
    }
    if (s % 2 == 0) html += "<ul><li>compost</li><li>mulch</li><li>shade cloth</li></ul>\n";
  }
  return html;
}

// About 400 words in six sections like `bench_post_html`, but with words drawn from one of
// 40 topics (posts id, id + 40, ... share one) and a common pool: chunks of one topic are
// alike, chunks of different topics much less so, as on a real site.
inline std::string varied_post_html(int id) {
  std::uint32_t state = static_cast<std::uint32_t>(id) * 2654435761U + 1U;
  auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    return state >> 8;
  };
  const int topic = id % 40;
  auto word = [&] {
    return next() % 4 == 0 ? "common" + std::to_string(next() % 200)
                           : "topic" + std::to_string(topic) + "word" + std::to_string(next() % 60);
  };
  std::string html = "<p>Post " + std::to_string(id) + " opens with a short note about the season and the garden.</p>\n";
  for (int s = 0; s < kPostSections; ++s) {
    html += "<h2>Section " + std::to_string(s) + " of post " + std::to_string(id) + "</h2>\n";
    for (int p = 0; p < 3; ++p) {
      html += "<p>";
      for (int w = 0; w < 20; ++w) html += word() + (w + 1 < 20 ? " " : ".");
      html += "</p>\n";
    }
  }
  return html;
}

struct AiSite {
  testing::FakeWordPress wp;
  // Keeps connections open as the real service does: a new connection per request would
  // add a connect and a server thread hand-off to every one of the run's requests.
  testing::FakeOpenAI openai{testing::Connections::KeepAlive};
  BenchSite site{wp};
  testing::FakeAppHandle app{site.dir.path()};
  commands::ProcessOptions process_options;
  commands::AnalyzeOptions analyze_options;
  wordpress::WpClientOptions crawl_options;

  explicit AiSite(std::string (*post_html)(int) = bench_post_html) {
    for (int id = 1; id <= kSitePosts; ++id) wp.add_post(id, "Post " + std::to_string(id), post_html(id));
    openai.set_dimension(1536);
    openai.set_embedder(testing::word_embedding);
    openai.set_chat_answer(testing::answer_any_request);
    (void)storage::SecretStore::set(*site.db, storage::provider_api_key("openai"), openai.api_key());
    crawl_options.sleep = [](std::chrono::milliseconds) {};
    process_options.endpoints.openai = openai.base_url();
    analyze_options.endpoints.openai = openai.base_url();
  }

  bool crawl() { return commands::crawl_site_internal(*site.state, site.site_id, {}, crawl_options).has_value(); }

  // Processes whatever changed; true when the run ended without warnings.
  bool process() {
    auto ran = commands::process_and_embed_internal(
        *site.state, app, site.site_id, [](std::string_view, std::uint32_t, std::uint32_t, std::string_view) {},
        process_options);
    return ran.has_value() && !ran->error;
  }
};

}  // namespace tavrin::bench
