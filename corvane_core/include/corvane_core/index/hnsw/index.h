// `HnswIndex`: a collection's vector index. It ties the HNSW graph to u64 point ids,
// decides how hard a search works (`SearchQuality`, with an exact scan for small
// collections whose vectors it inserted itself), turns graph distances into scores, and
// saves and loads the files "hnsw.vectors", "hnsw.graph" and "id_mappings.bin".
//
// Scores are similarities for Cosine (clamped to [0, 1] on the graph path), DotProduct
// and Jaccard, and distances for Euclidean and Hamming; hits come closest first.
//
// Thread-safe. Insertions take the graph's lock exclusively; searches and saves share it.
// Registrations must be serialised by the caller (one insertion at a time), so that node
// numbers stay equal to the indices the mappings hand out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "corvane_core/distance.h"
#include "corvane_core/index/hnsw/native.h"
#include "corvane_core/index/hnsw/search_quality.h"
#include "corvane_core/index/hnsw/sharded_mappings.h"
#include "corvane_core/index/hnsw/sharded_vectors.h"
#include "corvane_core/io/io_error.h"

namespace corvane_core::hnsw {

struct ScoredPoint {
  std::uint64_t id;
  float score;
  friend bool operator==(const ScoredPoint&, const ScoredPoint&) = default;
};

class HnswIndex {
 public:
  // Collections of at most this many ids are searched exactly while their vectors are cached.
  static constexpr std::size_t kExactScanLimit = 100;

  // An empty index: graph parameters by dimension (`params_for_dimension`), 100,000
  // layer-0 slots in its files unless `capacity` says otherwise.
  HnswIndex(std::size_t dimension, DistanceMetric metric, std::size_t capacity = NativeHnsw::kDefaultCapacity);
  HnswIndex(const HnswIndex&) = delete;
  HnswIndex& operator=(const HnswIndex&) = delete;

  // Loads the three files from `directory`. A missing file is kind NotFound; a wrong
  // version, a short file or an inconsistent file is an I/O error, and nothing is
  // returned but the error. The loaded index caches no vectors: exact scans see only
  // vectors inserted after the load.
  static io::IoResult<std::unique_ptr<HnswIndex>> load(const std::filesystem::path& directory,
                                                       std::size_t dimension, DistanceMetric metric);
  // Writes the three files into `directory` (created when missing), each replaced
  // whole through a temporary file; stops at the first failure. The index is unchanged.
  io::IoResult<void> save(const std::filesystem::path& directory) const;

  // Registers `id`; a new id's vector (length = dimension) goes into the graph and the
  // exact-scan cache, and true is returned. A known id changes nothing (the index keeps
  // the vector the id was first inserted with) and false is returned.
  bool insert(std::uint64_t id, std::span<const float> vector);

  // Up to k (id, score) pairs closest first. The query length must equal the dimension
  // (a mismatch is a programming error that stops the program).
  std::vector<ScoredPoint> search_with_quality(std::span<const float> query, std::size_t k,
                                               SearchQuality quality) const;
  // The exact scan over the cached vectors: raw scores (Cosine not clamped), best first.
  std::vector<ScoredPoint> search_brute_force(std::span<const float> query, std::size_t k) const;
  // The exact-scan score of a metric.
  static float compute_distance(DistanceMetric metric, std::span<const float> a, std::span<const float> b) {
    return exact_score(metric, a, b);
  }

  std::size_t dimension() const { return dimension_; }
  DistanceMetric metric() const { return metric_; }
  // Number of registered ids.
  std::size_t size() const { return mappings_.size(); }
  const ShardedMappings& mappings() const { return mappings_; }
  // Runs `fn(const NativeHnsw&)` under the graph's shared lock.
  template <class Fn>
  decltype(auto) with_graph(Fn&& fn) const {
    std::shared_lock lock(inner_mutex_);
    return std::forward<Fn>(fn)(*inner_);
  }

 private:
  HnswIndex(std::size_t dimension, DistanceMetric metric, std::unique_ptr<NativeHnsw> graph);

  float score_of(float distance) const;

  std::size_t dimension_;
  DistanceMetric metric_;
  mutable std::shared_mutex inner_mutex_;
  std::unique_ptr<NativeHnsw> inner_;
  ShardedVectors vector_cache_;
  ShardedMappings mappings_;
  bool cache_enabled_ = true;
};

}  // namespace corvane_core::hnsw
