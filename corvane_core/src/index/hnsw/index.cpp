/*
 * Wraps a NativeHnsw graph behind external 64-bit ids. mappings_ turns ids into node indexes and
 * back, and an optional vector cache lists the indexes that can be scanned exactly. The graph is
 * guarded by a shared mutex: inserts take it exclusively, while searches and saves take it shared.
 * A search either scans exactly or walks the graph. In both cases raw graph distances are turned
 * into metric scores before ids are returned. save and load write and read the graph dump and the
 * encoded mappings side by side in one directory.
 */
#include "corvane_core/index/hnsw/index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "corvane_core/io/file.h"

namespace corvane_core::hnsw {

namespace {

constexpr const char* kGraphBase = "hnsw";
constexpr const char* kMappingsFile = "id_mappings.bin";

[[noreturn]] void query_dimension_mismatch(std::size_t expected, std::size_t actual) {
  // A query with the wrong length is a caller error; the process prints both sizes and aborts
  // instead of returning an error.
  std::fprintf(stderr, "Query dimension mismatch: expected %zu, got %zu\n", expected, actual);
  std::abort();
}

}  // namespace

HnswIndex::HnswIndex(std::size_t dimension, DistanceMetric metric, std::size_t capacity)
    : dimension_(dimension), metric_(metric) {
  const GraphParams params = params_for_dimension(dimension);
  inner_ = std::make_unique<NativeHnsw>(metric, dimension, params.m, params.ef_construction, capacity);
}

HnswIndex::HnswIndex(std::size_t dimension, DistanceMetric metric, std::unique_ptr<NativeHnsw> graph)
    : dimension_(dimension), metric_(metric), inner_(std::move(graph)) {}

bool HnswIndex::insert(std::uint64_t id, std::span<const float> vector) {
  const auto index = mappings_.register_id(id);
  // When register_id yields no index, the graph is left untouched and false is returned.
  if (!index) return false;
  {
    std::unique_lock lock(inner_mutex_);
    inner_->insert(vector);
  }
  // The brute-force scan later reads inner_->vector at this cached index, so the registered index
  // must match the node number the graph assigns.
  if (cache_enabled_) vector_cache_.insert(*index);
  return true;
}

float HnswIndex::score_of(float distance) const {
  // Cosine distance 0.25 becomes score 0.75, clamped into [0, 1]. Dot-product distance is the
  // negated dot, so the score is the dot itself. Euclidean and Hamming keep the distance, where
  // lower means closer.
  switch (metric_) {
    case DistanceMetric::Cosine:
      // max/min as written ignore a NaN operand, like the clamp they stand for.
      return std::fmin(1.0f, std::fmax(0.0f, 1.0f - distance));
    case DistanceMetric::DotProduct:
      return -distance;
    case DistanceMetric::Jaccard:
      return 1.0f - distance;
    case DistanceMetric::Euclidean:
    case DistanceMetric::Hamming:
      break;
  }
  return distance;
}

std::vector<ScoredPoint> HnswIndex::search_with_quality(std::span<const float> query, std::size_t k,
                                                        SearchQuality quality) const {
  if (query.size() != dimension_) query_dimension_mismatch(dimension_, query.size());
  if (quality.level == SearchQuality::Level::Exhaustive) return search_brute_force(query, k);
  // Small collections are scanned exactly when the cache holds vectors, since an exact scan of at
  // most kExactScanLimit points has perfect recall.
  if (mappings_.size() <= kExactScanLimit && cache_enabled_ && !vector_cache_.empty()) {
    return search_brute_force(query, k);
  }
  const std::size_t ef = quality.ef_for(k);
  std::shared_lock lock(inner_mutex_);
  const auto hits = inner_->search_neighbours(query, k, ef);
  std::vector<ScoredPoint> out;
  out.reserve(hits.size());
  for (const Neighbour& hit : hits) {
    // Graph hits whose node has no registered id are skipped, so fewer than k results can come
    // back.
    if (const auto id = mappings_.id_of(hit.node)) out.push_back({*id, score_of(hit.distance)});
  }
  return out;
}

std::vector<ScoredPoint> HnswIndex::search_brute_force(std::span<const float> query, std::size_t k) const {
  if (query.size() != dimension_) query_dimension_mismatch(dimension_, query.size());
  const std::vector<std::uint64_t> cached = vector_cache_.collect();
  std::vector<ScoredPoint> scored;
  // With caching off or an empty cache, an exhaustive search returns nothing instead of falling
  // back to the graph.
  if (cached.empty()) return scored;
  {
    // The cached vectors are the graph's own copies.
    std::shared_lock lock(inner_mutex_);
    scored.reserve(cached.size());
    for (std::uint64_t index : cached) {
      const auto id = mappings_.id_of(index);
      if (!id) continue;
      scored.push_back({*id, exact_score(metric_, query, inner_->vector(static_cast<NodeId>(index)))});
    }
  }
  // NaN scores cannot be ordered; they go last so that the order stays well defined.
  const bool higher_first = higher_score_is_closer(metric_);
  std::stable_sort(scored.begin(), scored.end(), [higher_first](const ScoredPoint& a, const ScoredPoint& b) {
    if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
    return higher_first ? a.score > b.score : a.score < b.score;
  });
  // Only the best k are kept after the full sort; with k = 0 the result is empty.
  if (scored.size() > k) scored.resize(k);
  return scored;
}

io::IoResult<void> HnswIndex::save(const std::filesystem::path& directory) const {
  // The directory is created before the lock is taken, so file-system work does not hold up graph
  // writers.
  if (auto created = io::create_directory_tree(directory); !created) return created;
  std::shared_lock lock(inner_mutex_);
  if (auto dumped = inner_->file_dump(directory, kGraphBase); !dumped) return dumped;
  // The mappings go through an atomic writer, so a failed save does not leave a half-written
  // mappings file in place.
  auto out = io::AtomicFileWriter::create(directory / kMappingsFile);
  if (!out) return tl::unexpected(out.error());
  out->put_bytes(mappings_.encode());
  return out->commit();
}

io::IoResult<std::unique_ptr<HnswIndex>> HnswIndex::load(const std::filesystem::path& directory,
                                                         std::size_t dimension, DistanceMetric metric) {
  auto graph = NativeHnsw::file_load(directory, kGraphBase, metric, dimension);
  if (!graph) return tl::unexpected(graph.error());
  auto bytes = io::read_file(directory / kMappingsFile);
  if (!bytes) return tl::unexpected(bytes.error());
  io::ByteReader in(*bytes);
  // Decoding is checked against the loaded graph's node count, so mappings and graph files must
  // come from the same save.
  auto parts = ShardedMappings::decode(in, (*graph)->node_count());
  if (!parts) return tl::unexpected(parts.error());
  // The constructor that adopts a graph is called through new rather than make_unique.
  std::unique_ptr<HnswIndex> index(new HnswIndex(dimension, metric, std::move(*graph)));
  index->mappings_.from_parts(*parts);
  return index;
}

}  // namespace corvane_core::hnsw
