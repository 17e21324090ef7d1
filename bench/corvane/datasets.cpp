/*
 * Generates the comparison's base and query vectors in one draw from the engine tests' generators,
 * then finds each query's exact top-k by cosine with a threaded brute force in double precision,
 * and scores an engine's answer against that truth. generate_dataset must run before
 * compute_ground_truth, which reads base and queries and writes k and truth. recall_at_k then
 * reads one query's row of truth, as returned by truth_of. One dot helper serves both the norm
 * pass and the scoring pass.
 */
#include "datasets.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "support/vector_data.h"

namespace corvane_bench {

namespace {

// Eight independent sums, so that the compiler can keep them in vector registers.
double dot(const float* a, const float* b, std::size_t n) {
  double lanes[8] = {};
  std::size_t i = 0;
  // Lane l sums the products at position i + l of every full block of eight. For example, n = 20
  // fills the lanes from positions 0 to 15, and the tail loop adds 16 to 19.
  for (; i + 8 <= n; i += 8) {
    for (std::size_t l = 0; l < 8; ++l) lanes[l] += static_cast<double>(a[i + l]) * b[i + l];
  }
  double sum = 0.0;
  for (double lane : lanes) sum += lane;
  // Adds the elements past the last full block of eight; when n < 8 the whole sum comes from here.
  for (; i < n; ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

}  // namespace

// A spread of 0.0 goes with zero clusters, where generate_dataset takes the uniform generator and
// never reads spread.
const std::vector<DatasetSpec>& known_datasets() {
  static const std::vector<DatasetSpec> sets = {
      {"clustered-384", 384, 100, 1.0},
      {"clustered-1536", 1536, 100, 1.5},
      {"uniform-1536", 1536, 0, 0.0},
  };
  return sets;
}

Dataset generate_dataset(const DatasetSpec& spec, std::size_t count, std::size_t query_count, std::uint64_t seed) {
  Dataset data;
  data.spec = spec;
  data.count = count;
  data.query_count = query_count;
  // One draw of count + query_count vectors, so that the queries come from the same
  // distribution (the same cluster centres) as the base.
  std::vector<float> all =
      spec.clusters ? tavrin::testing::clustered_vectors(count + query_count, spec.dimension, spec.clusters,
                                                         spec.spread, seed)
                    : tavrin::testing::uniform_unit_vectors(count + query_count, spec.dimension, seed);
  // The first count rows are the base and the rest are the queries. For example, count 2,000,
  // query_count 200 and dimension 384 give 768,000 base floats and 76,800 query floats.
  const auto split = all.begin() + static_cast<std::ptrdiff_t>(count * spec.dimension);
  data.queries.assign(split, all.end());
  // The queries are copied out before truncating, so the base can take the drawn buffer by move
  // instead of by copy.
  all.resize(count * spec.dimension);
  data.base = std::move(all);
  return data;
}

void compute_ground_truth(Dataset& data, std::size_t k, std::size_t threads) {
  const std::size_t d = data.spec.dimension;
  // k is capped at the base size so the partial sort below never runs past the end; truth then
  // holds query_count x k ids.
  k = std::min(k, data.count);
  data.k = k;
  data.truth.assign(data.query_count * k, 0);
  std::vector<double> norms(data.count);
  // Base norms are computed once and reused for every query, so each pair costs one dot product.
  for (std::size_t i = 0; i < data.count; ++i) norms[i] = std::sqrt(dot(data.vector(i), data.vector(i), d));

  auto work = [&](std::size_t first, std::size_t last) {
    // One scored buffer per thread, reused for each of that thread's queries.
    std::vector<std::pair<double, std::uint32_t>> scored(data.count);
    for (std::size_t q = first; q < last; ++q) {
      const float* query = data.query(q);
      const double query_norm = std::sqrt(dot(query, query, d));
      for (std::size_t i = 0; i < data.count; ++i) {
        const double cosine = dot(query, data.vector(i), d) / (query_norm * norms[i]);
        scored[i] = {-cosine, static_cast<std::uint32_t>(i)};  // ascending = best first, ties by number
      }
      // Only the first k of the count entries are put in order; the rest stay unsorted.
      std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end());
      for (std::size_t j = 0; j < k; ++j) data.truth[q * k + j] = scored[j].second;
    }
  };
  // Threads are capped at the query count and raised to at least one. For example, 1,000 queries
  // on 4 threads give per = 250 and the ranges [0,250), [250,500), [500,750) and [750,1000). With
  // no queries, no thread starts.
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

// Counts how many of the first k found ids appear anywhere in the k true ids, then divides by k,
// so a short answer lowers recall. For example, 8 matching ids out of 10 gives 0.8.
double recall_at_k(const std::vector<std::uint64_t>& found, const std::uint32_t* truth, std::size_t k) {
  // With nothing to find, recall is taken as complete.
  if (k == 0) return 1.0;
  std::size_t hits = 0;
  const std::size_t counted = std::min(found.size(), k);
  for (std::size_t i = 0; i < counted; ++i) {
    if (std::find(truth, truth + k, found[i]) != truth + k) ++hits;
  }
  return static_cast<double>(hits) / static_cast<double>(k);
}

}  // namespace corvane_bench
