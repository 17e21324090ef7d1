// The analysis of the 1,000-post site of bench_site.h, processed once beforehand (outside
// the timing), against the OpenAI test double on loopback with no added latency: its chat
// model names a phrase of the source chunk for every anchor request. Each iteration is
// one whole run of `analyze_site_internal` (it retires the previous run's pending rows);
// the split comes from the run's own timers: loading with the retirement, embedding
// reads and searches, anchor requests (wall time, three at a time), acceptance checks with
// context and score, and the opportunity writes.
//
// The posts of that site differ only in a few numbers, so every chunk's embedding is
// nearly the same and the engine's graph search ends up comparing the query with about
// every point. `BM_Analyze1000VariedPosts` runs on a site of the same shape whose posts
// come from 40 topics (`varied_post_html`). `BM_SearchesAlone*` make the run's searches
// without the analysis around them (every embedded chunk, limit 10, its own post
// excluded): the floor the vector engine puts under the search share. Their CPU column is
// the process's, so it shows the engine's work on the blocking pool: the searches are
// bound by it, not by waiting. `BM_SearchesAloneFourAtOnce` makes them four at a time,
// which the analysis does not (one search after another), to show what that would give.
// `BM_EmbeddingReads*` time the run's per-chunk embedding reads against one read of the
// whole site's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench_site.h"
#include "runtime.h"
#include "vector/store.h"

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

bench::AiSite& processed_site() {
  static bench::AiSite f;
  static bool ready = f.crawl() && f.process();
  if (!ready) std::abort();
  return f;
}

bench::AiSite& processed_varied_site() {
  static bench::AiSite f(bench::varied_post_html);
  static bool ready = f.crawl() && f.process();
  if (!ready) std::abort();
  return f;
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

void analyze(benchmark::State& state, bench::AiSite& f) {
  commands::AnalyzeSplit split;
  auto options = f.analyze_options;
  options.split = &split;
  commands::AnalyzeResult last;
  for (auto _ : state) {
    auto result = commands::analyze_site_internal(
        *f.site.state, f.app, f.site.site_id,
        [](std::string_view, std::uint32_t, std::uint32_t, std::string_view) {}, options);
    if (!result || result->opportunities_found == 0) {
      state.SkipWithError(result ? "no opportunities" : result.error().c_str());
      break;
    }
    last = *result;
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["opportunities"] = static_cast<double>(last.opportunities_found);
  state.counters["posts"] = static_cast<double>(last.posts_analyzed);
  state.counters["hits"] = static_cast<double>(last.chunks_searched);
  state.counters["load_s"] = seconds(split.load) / n;
  state.counters["searches_s"] = seconds(split.searches) / n;
  state.counters["anchors_s"] = seconds(split.anchors) / n;
  state.counters["checks_s"] = seconds(split.checks) / n;
  state.counters["writes_s"] = seconds(split.writes) / n;
}

void BM_Analyze1000Posts(benchmark::State& state) { analyze(state, processed_site()); }
BENCHMARK(BM_Analyze1000Posts)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_Analyze1000VariedPosts(benchmark::State& state) { analyze(state, processed_varied_site()); }
BENCHMARK(BM_Analyze1000VariedPosts)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The run's searches alone, `at_once` at a time (the analysis makes them one after
// another); the CPU column is the whole process's, the engine's work included.
void searches_alone(benchmark::State& state, bench::AiSite& f, std::size_t at_once = 1) {
  auto chunks = f.site.db->get_chunks_for_site(f.site.site_id).value();
  std::vector<std::pair<std::int64_t, std::vector<float>>> queries;
  for (const auto& chunk : chunks) {
    auto embedding = f.site.db->get_chunk_embedding(chunk.id).value();
    if (embedding) queries.emplace_back(chunk.post_id, std::move(embedding->embedding));
  }
  auto store = vector::init_store(f.app, 1536, false);
  if (!store) {
    state.SkipWithError(store.error().message().c_str());
    return;
  }
  std::atomic<std::size_t> hits = 0;
  for (auto _ : state) {
    hits = 0;
    for_each_bounded(queries.size(), at_once, [&](std::size_t i) {
      const auto& [post_id, query] = queries[i];
      auto found = store->search_chunks(f.site.site_id, query, 10, {post_id});
      if (found) hits += found->size();
    });
  }
  state.counters["searches"] = static_cast<double>(queries.size());
  state.counters["hits"] = static_cast<double>(hits);
}

// The run's embedding reads alone: one read per chunk, as the analysis makes them, and
// the site's embeddings in one read.
void BM_EmbeddingReadsPerChunk(benchmark::State& state) {
  auto& f = processed_site();
  auto chunks = f.site.db->get_chunks_for_site(f.site.site_id).value();
  std::size_t read = 0;
  for (auto _ : state) {
    read = 0;
    for (const auto& chunk : chunks) {
      auto embedding = f.site.db->get_chunk_embedding(chunk.id);
      if (embedding && *embedding) ++read;
    }
  }
  state.counters["embeddings"] = static_cast<double>(read);
}
BENCHMARK(BM_EmbeddingReadsPerChunk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EmbeddingReadsOnce(benchmark::State& state) {
  auto& f = processed_site();
  std::size_t read = 0;
  for (auto _ : state) read = f.site.db->get_embeddings_for_site(f.site.site_id).value().size();
  state.counters["embeddings"] = static_cast<double>(read);
}
BENCHMARK(BM_EmbeddingReadsOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SearchesAlone(benchmark::State& state) { searches_alone(state, processed_site()); }
BENCHMARK(BM_SearchesAlone)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

// What the engine would give four searches at once.
void BM_SearchesAloneFourAtOnce(benchmark::State& state) { searches_alone(state, processed_site(), 4); }
BENCHMARK(BM_SearchesAloneFourAtOnce)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

void BM_SearchesAloneVaried(benchmark::State& state) { searches_alone(state, processed_varied_site()); }
BENCHMARK(BM_SearchesAloneVaried)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
