// ns per distance call at the application's dimensions: the engine's kernel sets side by
// side with hnswlib's inner product on the same vectors. Each call takes the next pair of
// a pool of vectors; POOL (environment, default 32) sets the pool size, so a large pool
// measures vectors that come from memory rather than cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "corvane_core/distance.h"
#include "corvane_core/simd_kernels.h"
#include "hnswlib_peer.h"

namespace {

static std::size_t kPool = 32;

struct Pool {
  std::size_t dimension;
  std::vector<float> data;
  std::vector<float> roots;  // cached root norms
  const float* at(std::size_t i) const { return data.data() + (i % kPool) * dimension; }
};

Pool make_pool(std::size_t dimension) {
  std::mt19937 rng(42);
  std::normal_distribution<float> normal;
  Pool pool{dimension, std::vector<float>(kPool * dimension), {}};
  for (float& x : pool.data) x = normal(rng);
  for (std::size_t i = 0; i < kPool; ++i) pool.roots.push_back(corvane_core::root_norm({pool.at(i), dimension}));
  return pool;
}

template <class Body>
void run(benchmark::State& state, Body body) {
  const Pool pool = make_pool(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(body(pool, i, i + 1));
    ++i;
  }
}

const corvane_core::KernelSet* set_named(const std::string& name) {
  if (name == "portable") return &corvane_core::portable_kernels();
  if (name == "avx2") return corvane_core::avx2_kernels();
  if (name == "avx512") return corvane_core::avx512_kernels();
  return nullptr;
}

// The Cosine graph distance with its three sums in one pass.
void cosine_graph_distance(benchmark::State& state, const std::string& set) {
  const auto* k = set_named(set);
  if (!k) return state.SkipWithError("kernel set not available on this processor");
  run(state, [&](const Pool& p, std::size_t a, std::size_t b) {
    const auto sums = k->cosine_sums(p.at(a), p.at(b), p.dimension);
    return corvane_core::cosine_distance_from(sums.dot, std::sqrt(sums.norm_a), std::sqrt(sums.norm_b));
  });
}

// The Cosine graph distance as the graph computes it, with each vector's norm cached.
void cosine_cached_norms(benchmark::State& state, const std::string& set) {
  const auto* k = set_named(set);
  if (!k) return state.SkipWithError("kernel set not available on this processor");
  run(state, [&](const Pool& p, std::size_t a, std::size_t b) {
    return corvane_core::cosine_distance_from(k->dot(p.at(a), p.at(b), p.dimension), p.roots[a % kPool],
                                              p.roots[b % kPool]);
  });
}

void dot_product(benchmark::State& state, const std::string& set) {
  const auto* k = set_named(set);
  if (!k) return state.SkipWithError("kernel set not available on this processor");
  run(state, [&](const Pool& p, std::size_t a, std::size_t b) { return k->dot(p.at(a), p.at(b), p.dimension); });
}

void hnswlib_inner_product(benchmark::State& state) {
  const auto peer = corvane_bench::hnswlib_inner_product(static_cast<std::size_t>(state.range(0)));
  run(state, [&](const Pool& p, std::size_t a, std::size_t b) { return peer.function(p.at(a), p.at(b), peer.parameter); });
}

void dimensions(benchmark::internal::Benchmark* b) {
  for (int d : {384, 512, 768, 1024, 1536, 3072}) b->Arg(d);
}

BENCHMARK_CAPTURE(cosine_cached_norms, avx512, std::string("avx512"))->Apply(dimensions);
BENCHMARK_CAPTURE(cosine_cached_norms, avx2, std::string("avx2"))->Apply(dimensions);
BENCHMARK_CAPTURE(cosine_cached_norms, portable, std::string("portable"))->Apply(dimensions);
BENCHMARK_CAPTURE(dot_product, avx512, std::string("avx512"))->Apply(dimensions);
BENCHMARK_CAPTURE(dot_product, avx2, std::string("avx2"))->Apply(dimensions);
BENCHMARK_CAPTURE(dot_product, portable, std::string("portable"))->Apply(dimensions);
BENCHMARK_CAPTURE(cosine_graph_distance, avx512, std::string("avx512"))->Apply(dimensions);
BENCHMARK_CAPTURE(cosine_graph_distance, avx2, std::string("avx2"))->Apply(dimensions);
BENCHMARK_CAPTURE(cosine_graph_distance, portable, std::string("portable"))->Apply(dimensions);
BENCHMARK(hnswlib_inner_product)->Apply(dimensions);

}  // namespace

int main(int argc, char** argv) {
  if (const char* p = std::getenv("POOL")) kPool = std::strtoul(p, nullptr, 10);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
}
