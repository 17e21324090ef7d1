#include "datasets.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <utility>

namespace corvane_bench {

namespace {

void normalise(float* v, std::size_t dimension) {
  double sum = 0.0;
  for (std::size_t i = 0; i < dimension; ++i) sum += static_cast<double>(v[i]) * v[i];
  const double scale = sum > 0.0 ? 1.0 / std::sqrt(sum) : 0.0;
  for (std::size_t i = 0; i < dimension; ++i) v[i] = static_cast<float>(v[i] * scale);
}

// Eight independent sums, so that the compiler can keep them in vector registers.
double dot(const float* a, const float* b, std::size_t n) {
  double lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t l = 0; l < 8; ++l) lanes[l] += static_cast<double>(a[i + l]) * b[i + l];
  }
  double sum = 0.0;
  for (double lane : lanes) sum += lane;
  for (; i < n; ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

void fill(std::vector<float>& out, std::size_t rows, const DatasetSpec& spec, const std::vector<float>& centres,
          std::mt19937_64& rng) {
  const std::size_t d = spec.dimension;
  out.resize(rows * d);
  std::normal_distribution<float> normal;
  std::uniform_int_distribution<std::size_t> pick(0, spec.clusters ? spec.clusters - 1 : 0);
  const float noise = spec.clusters ? spec.spread / std::sqrt(static_cast<float>(d)) : 1.0f;
  for (std::size_t r = 0; r < rows; ++r) {
    float* v = out.data() + r * d;
    const float* centre = spec.clusters ? centres.data() + pick(rng) * d : nullptr;
    for (std::size_t i = 0; i < d; ++i) v[i] = (centre ? centre[i] : 0.0f) + noise * normal(rng);
    normalise(v, d);
  }
}

}  // namespace

const std::vector<DatasetSpec>& known_datasets() {
  static const std::vector<DatasetSpec> sets = {
      {"clustered-384", 384, 100, 1.0f},
      {"clustered-1536", 1536, 100, 1.5f},
      {"uniform-1536", 1536, 0, 0.0f},
  };
  return sets;
}

Dataset generate_dataset(const DatasetSpec& spec, std::size_t count, std::size_t query_count, std::uint64_t seed) {
  Dataset data;
  data.spec = spec;
  data.count = count;
  data.query_count = query_count;
  std::mt19937_64 rng(seed);
  std::vector<float> centres;
  if (spec.clusters) {
    std::normal_distribution<float> normal;
    centres.resize(spec.clusters * spec.dimension);
    for (float& x : centres) x = normal(rng);
    for (std::size_t c = 0; c < spec.clusters; ++c) normalise(centres.data() + c * spec.dimension, spec.dimension);
  }
  fill(data.base, count, spec, centres, rng);
  fill(data.queries, query_count, spec, centres, rng);
  return data;
}

void compute_ground_truth(Dataset& data, std::size_t k, std::size_t threads) {
  const std::size_t d = data.spec.dimension;
  k = std::min(k, data.count);
  data.k = k;
  data.truth.assign(data.query_count * k, 0);
  std::vector<double> norms(data.count);
  for (std::size_t i = 0; i < data.count; ++i) norms[i] = std::sqrt(dot(data.vector(i), data.vector(i), d));

  auto work = [&](std::size_t first, std::size_t last) {
    std::vector<std::pair<double, std::uint32_t>> scored(data.count);
    for (std::size_t q = first; q < last; ++q) {
      const float* query = data.query(q);
      const double query_norm = std::sqrt(dot(query, query, d));
      for (std::size_t i = 0; i < data.count; ++i) {
        const double cosine = dot(query, data.vector(i), d) / (query_norm * norms[i]);
        scored[i] = {-cosine, static_cast<std::uint32_t>(i)};  // ascending = best first, ties by number
      }
      std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end());
      for (std::size_t j = 0; j < k; ++j) data.truth[q * k + j] = scored[j].second;
    }
  };
  threads = std::max<std::size_t>(1, std::min(threads, data.query_count));
  std::vector<std::thread> pool;
  const std::size_t per = (data.query_count + threads - 1) / threads;
  for (std::size_t t = 0; t < threads; ++t) {
    const std::size_t first = t * per;
    const std::size_t last = std::min(data.query_count, first + per);
    if (first < last) pool.emplace_back(work, first, last);
  }
  for (auto& thread : pool) thread.join();
}

double recall_at_k(const std::vector<std::uint64_t>& found, const std::uint32_t* truth, std::size_t k) {
  if (k == 0) return 1.0;
  std::size_t hits = 0;
  const std::size_t counted = std::min(found.size(), k);
  for (std::size_t i = 0; i < counted; ++i) {
    if (std::find(truth, truth + k, found[i]) != truth + k) ++hits;
  }
  return static_cast<double>(hits) / static_cast<double>(k);
}

}  // namespace corvane_bench
