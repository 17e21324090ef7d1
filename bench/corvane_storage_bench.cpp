// Reopening a collection's stores, the part of a collection open that happens before the
// index: 10,000 vectors of dimension 1536 in the memory-mapped store, and 10,000
// chunk-sized JSON payloads in the payload log. Files are written once in a temporary
// directory; each iteration opens the stores from them (warm page cache) without
// writing, as every engine instance of the application does.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "corvane_core/storage/log_payload.h"
#include "corvane_core/storage/mmap.h"
#include "support/temp_dir.h"

namespace {

using corvane_core::storage::LogPayloadStorage;
using corvane_core::storage::MmapStorage;

constexpr std::size_t kPoints = 10'000;
constexpr std::size_t kDimension = 1536;

const tavrin::testing::TempDir& vector_dir() {
  static tavrin::testing::TempDir dir;
  static bool written = [] {
    auto store = MmapStorage::open(dir.path(), kDimension);
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    std::vector<float> v(kDimension);
    for (std::uint64_t id = 0; id < kPoints; ++id) {
      for (float& x : v) x = normal(rng);
      (void)(*store)->store(id, v);
    }
    return static_cast<bool>((*store)->flush());
  }();
  (void)written;
  return dir;
}

// Payloads shaped like the application's chunks: ids, a title, a URL and ~300 words.
const tavrin::testing::TempDir& payload_dir() {
  static tavrin::testing::TempDir dir;
  static bool written = [] {
    auto store = LogPayloadStorage::open(dir.path());
    std::mt19937 rng(11);
    std::string text;
    for (std::uint64_t id = 0; id < kPoints; ++id) {
      text.clear();
      for (int word = 0; word < 300; ++word) text += "word" + std::to_string(rng() % 5000) + ' ';
      nlohmann::json payload = {{"chunk_id", id},
                                {"post_id", id / 8},
                                {"title", "Post " + std::to_string(id / 8)},
                                {"url", "https://example.com/post-" + std::to_string(id / 8)},
                                {"text", text}};
      (void)(*store)->store(id, payload);
    }
    return true;
  }();
  (void)written;
  return dir;
}

void BM_VectorStoreReopen(benchmark::State& state) {
  const auto& dir = vector_dir();
  for (auto _ : state) {
    auto store = MmapStorage::open_existing(dir.path(), kDimension);
    benchmark::DoNotOptimize((*store)->retrieve(kPoints / 2));
  }
}
BENCHMARK(BM_VectorStoreReopen)->Unit(benchmark::kMillisecond);

void BM_PayloadLogReopen(benchmark::State& state) {
  const auto& dir = payload_dir();
  for (auto _ : state) {
    auto store = LogPayloadStorage::open_existing(dir.path());
    benchmark::DoNotOptimize((*store)->ids().size());
  }
}
BENCHMARK(BM_PayloadLogReopen)->Unit(benchmark::kMillisecond);

// What a collection open does next with the payloads: read every one of them back.
void BM_PayloadLogReadAll(benchmark::State& state) {
  const auto& dir = payload_dir();
  auto store = LogPayloadStorage::open(dir.path());
  for (auto _ : state) {
    for (std::uint64_t id : (*store)->ids()) benchmark::DoNotOptimize((*store)->retrieve(id));
  }
}
BENCHMARK(BM_PayloadLogReadAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
