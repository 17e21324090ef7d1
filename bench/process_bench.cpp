// Processing the 1,000-post site of bench_site.h, crawled from the WordPress test double,
// against the OpenAI test double on loopback with no added latency. Each iteration clears
// the site's processing first (outside the timing), so the whole job runs: preparation,
// cleaning and chunking five posts at a time, embedding every chunk in batches of 50, and
// rebuilding the collection. The split between the steps comes from the progress reports'
// arrival times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench_site.h"
#include "commands/index_rebuild.h"
#include "commands/process.h"

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

constexpr int kPosts = bench::kSitePosts;

// The site crawled once; each benchmark processes it as it needs.
bench::AiSite& fixture() {
  static bench::AiSite f;
  static bool crawled = f.crawl();
  (void)crawled;
  return f;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ProcessAndEmbed1000Posts(benchmark::State& state) {
  auto& f = fixture();
  double prepare = 0, posts = 0, embed = 0, rebuild = 0;
  std::int64_t chunks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!commands::clear_site_processing(*f.site.state, f.app, f.site.site_id)) state.SkipWithError("clear failed");
    state.ResumeTiming();

    auto start = Clock::now();
    Clock::time_point processing, embedding, indexing, end;
    auto result = commands::process_and_embed_internal(
        *f.site.state, f.app, f.site.site_id,
        [&](std::string_view phase, std::uint32_t, std::uint32_t total, std::string_view message) {
          auto now = Clock::now();
          if (phase == "processing" && total > 0 && message.starts_with("Processing ")) processing = now;
          if (phase == "embedding" && total == 0) embedding = now;
          if (phase == "indexing" && total == 0) indexing = now;
          if (phase == "complete") end = now;
        },
        f.process_options);
    if (!result || result->posts_processed != kPosts || result->chunks_failed != 0 || result->error) {
      state.SkipWithError("processing failed");
      break;
    }
    chunks = result->chunks_embedded;
    prepare += seconds(processing - start);
    posts += seconds(embedding - processing);
    embed += seconds(indexing - embedding);
    rebuild += seconds(end - indexing);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["chunks"] = static_cast<double>(chunks);
  state.counters["prepare_s"] = prepare / n;
  state.counters["clean_chunk_s"] = posts / n;
  state.counters["embed_s"] = embed / n;
  state.counters["rebuild_s"] = rebuild / n;
}
BENCHMARK(BM_ProcessAndEmbed1000Posts)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The site processed once (outside any timing) and left so: nothing changed since.
bench::AiSite& processed_fixture() {
  auto& f = fixture();
  static bool processed = [&f] {
    auto status = f.site.db->get_processing_status(f.site.site_id);
    if (status && status->total_chunks > 0 && status->embedded_chunks == status->total_chunks) return true;
    return f.process();
  }();
  (void)processed;
  return f;
}

// A run over the processed site with nothing changed: preparation only, then the check of
// the collection against the database (which finds it in step).
void BM_ProcessUnchanged1000Posts(benchmark::State& state) {
  auto& f = processed_fixture();
  for (auto _ : state) {
    auto result = commands::process_and_embed_internal(
        *f.site.state, f.app, f.site.site_id, [](std::string_view, std::uint32_t, std::uint32_t, std::string_view) {},
        f.process_options);
    if (!result || result->posts_skipped != kPosts || result->chunks_embedded != 0) {
      state.SkipWithError("the unchanged run did something");
      break;
    }
  }
}
BENCHMARK(BM_ProcessUnchanged1000Posts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The check alone: the count of indexable chunks and the collection's configuration file.
void BM_CollectionInStepCheck(benchmark::State& state) {
  auto& f = processed_fixture();
  for (auto _ : state) {
    auto reason = commands::collection_out_of_step(f.app, *f.site.db, f.site.site_id);
    if (!reason || *reason) {
      state.SkipWithError("the collection is out of step");
      break;
    }
  }
}
BENCHMARK(BM_CollectionInStepCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
