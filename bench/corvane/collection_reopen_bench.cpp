// Reopening a collection the way every operation of the application does: a new
// `Database` over the store directory, `load_collections`, then one search, timed from
// `Database::open` to the first result (warm page cache).
//
// The collection: 10,000 points of dimension 1536 (clustered unit vectors) with payloads
// shaped like the application's chunks (chunk_index, content of about 1 KB, heading, id,
// post_id, post_title, post_url, site_id), written with one upsert and one flush and
// given the "hnsw.bin" marker. Building it takes a minute or two before the first
// benchmark runs; it lives in a temporary directory for the run, or, when the environment
// variable REOPEN_BENCH_DIR names a directory, there, built by the first run and reused
// by later ones.
//
// Also measured, for comparison: the text index built from the payloads, which is what
// an open would cost if it rebuilt the index at once instead of on first use.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chunk_payloads.h"
#include "corvane_core/database.h"
#include "support/temp_dir.h"
#include "support/vector_data.h"

namespace {

using corvane_bench::chunk_payload;
using corvane_core::Database;
using corvane_core::DistanceMetric;
using corvane_core::Point;

constexpr std::size_t kPoints = 10'000;
constexpr std::size_t kDimension = 1536;
constexpr char kName[] = "chunks_1b4e28ba_2fa1_11d2_883f_0016d3cca427";

std::filesystem::path store() {
  static tavrin::testing::TempDir temporary;
  static const std::filesystem::path dir = [] {
    const char* chosen = std::getenv("REOPEN_BENCH_DIR");
    return chosen != nullptr ? std::filesystem::path(chosen) : temporary.path();
  }();
  static const bool built = [] {
    if (std::filesystem::exists(dir / kName / "hnsw.bin")) return true;
    const std::vector<float> values = tavrin::testing::clustered_vectors(kPoints, kDimension, 100, 1.5, 17);
    tavrin::testing::SeededRandom random(23);
    std::vector<Point> points;
    points.reserve(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
      points.push_back({i,
                        std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(i * kDimension),
                                           values.begin() + static_cast<std::ptrdiff_t>((i + 1) * kDimension)),
                        chunk_payload(i, random)});
    }
    auto db = std::move(*Database::open(dir));
    bool ok = static_cast<bool>(db->create_collection(kName, kDimension, DistanceMetric::Cosine));
    auto collection = db->get_collection(kName);
    ok = ok && collection->upsert(std::move(points)) && collection->flush();
    if (ok) std::ofstream(dir / kName / "hnsw.bin", std::ios::binary) << "marker";
    if (!ok) std::fprintf(stderr, "building the collection failed\n");
    return ok;
  }();
  (void)built;
  return dir;
}

std::vector<float> query() { return tavrin::testing::clustered_vectors(1, kDimension, 100, 1.5, 17); }

void BM_ReopenToFirstResult(benchmark::State& state) {
  const auto dir = store();
  const std::vector<float> q = query();
  for (auto _ : state) {
    auto db = std::move(*Database::open(dir));
    (void)db->load_collections();
    auto hits = db->get_collection(kName)->search(q, 20);
    if (!hits || hits->size() != 20) state.SkipWithError("the reopened collection found nothing");
    benchmark::DoNotOptimize(hits);
    state.PauseTiming();
    db.reset();  // closing is not part of the open
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReopenToFirstResult)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What the text index costs when something first uses it after an open.
void BM_TextIndexFromPayloads(benchmark::State& state) {
  const auto dir = store();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::move(*Database::open(dir));
    (void)db->load_collections();
    auto collection = *db->get_collection(kName);
    state.ResumeTiming();
    benchmark::DoNotOptimize(collection.text_index().document_count());
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TextIndexFromPayloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
