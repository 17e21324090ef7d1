// `NativeHnsw`: the engine's hierarchical navigable small-world graph, an insert-only
// layered proximity graph over f32 vectors for approximate k-nearest-neighbour search.
//
// Nodes are numbered 0, 1, 2, ... in insertion order; every comparison uses the graph
// distance of the metric (lower = closer). For a given seed and insertion order the
// graph is fully determined: levels come from a seeded xorshift generator, and every
// tie between equal distances is broken by the smaller node number.
//
// Every node stays reachable from the entry point on layer 0: a new node keeps only the
// neighbours the selection heuristic accepts (the rejected ones are not taken back to
// fill its list), and a full layer-0 list that prunes never drops a node it alone leads
// to; a new node that every neighbour's full list would drop takes the place of a node
// that other lists also hold.
//
// Layout (results do not depend on it): vectors and layer-0 neighbour lists live in
// chunked per-node records (a loaded graph reads its vectors in place from the mapped
// "<base>.vectors" file), lists of higher layers only for the nodes that have them;
// each vector's root norm is cached for the Cosine metric (after a load, from its first
// use on), and so is each layer-0 list's distance to its nodes (pruning a full list then
// computes nothing, and neighbour selection reads them before computing any); searches
// use a pooled, generation-stamped visited array, and request the vectors of a node's
// unvisited neighbours and the next candidate's list before they need them.
//
// Thread-safety: not synchronised. Any number of concurrent searches (const methods) are
// safe; `insert`, `set_neighbours` and loading need exclusive access (the HNSW index
// holds a reader-writer lock around the graph).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvane_core/distance.h"
#include "corvane_core/index/hnsw/node_store.h"
#include "corvane_core/io/io_error.h"
#include "corvane_core/simd_kernels.h"

namespace corvane_core::hnsw {

using NodeId = std::uint32_t;

struct Neighbour {
  NodeId node;
  float distance;
  friend bool operator==(const Neighbour&, const Neighbour&) = default;
};

// Neighbour limits and insertion beam width for a collection's dimension:
// m = 24, ef_construction = 300 up to 256 dimensions, m = 32, ef_construction = 400 above.
struct GraphParams {
  std::size_t m;
  std::size_t ef_construction;
};
GraphParams params_for_dimension(std::size_t dimension);

class NativeHnsw {
 public:
  static constexpr std::uint64_t kSeed = 0x5deece66d1a4b5b5ull;
  static constexpr std::size_t kLevelCap = 15;
  static constexpr std::size_t kDefaultCapacity = 100'000;
  static constexpr std::size_t kMaxNodes = 0xFFFFFFFFull;  // node numbers are stored in 32 bits

  // An empty graph: m0 = 2m, level multiplier 1 / ln(m), generator at the seed.
  // `capacity` is the number of layer-0 slots the graph reports (and saves) while it has
  // fewer nodes; no memory is reserved for it.
  NativeHnsw(DistanceMetric metric, std::size_t dimension, std::size_t m, std::size_t ef_construction,
             std::size_t capacity = kDefaultCapacity);
  ~NativeHnsw();
  NativeHnsw(const NativeHnsw&) = delete;
  NativeHnsw& operator=(const NativeHnsw&) = delete;

  // Inserts a copy of `vector` (length = dimension) and returns its node number.
  NodeId insert(std::span<const float> vector);

  // Up to k (node, distance) pairs closest first, found with beam width `ef` on layer 0
  // after a greedy descent; empty for an empty graph.
  std::vector<Neighbour> search_neighbours(std::span<const float> query, std::size_t k, std::size_t ef) const;
  // Beam search on one layer from `entries`; at most max(ef, entries) pairs, closest first.
  std::vector<Neighbour> search_layer(std::span<const float> query, std::span<const NodeId> entries,
                                      std::size_t ef, std::size_t layer) const;
  // Greedy search on one layer from `entry`: the node where no neighbour is closer.
  NodeId search_layer_single(std::span<const float> query, NodeId entry, std::size_t layer) const;

  // The node's stored vector, in place (valid until the next insertion).
  std::span<const float> vector(NodeId node) const { return {vectors_.at(node), dimension_}; }
  std::vector<float> get_vector(NodeId node) const;
  // A copy of the node's list on `layer` (empty when it has none there).
  std::vector<NodeId> neighbours(NodeId node, std::size_t layer) const;
  // Replaces the node's list on `layer` (at most m0 entries on layer 0, m above; every
  // entry an existing node). Used by insertion and by loading; a node beyond the node
  // count or a layer beyond the layer count is ignored.
  void set_neighbours(NodeId node, std::size_t layer, std::span<const NodeId> list);

  // The graph distance between a query and a node (NaN counts as +infinity).
  float distance_to(std::span<const float> query, NodeId node) const;

  DistanceMetric metric() const { return metric_; }
  std::size_t dimension() const { return dimension_; }
  std::size_t node_count() const { return node_count_; }
  std::size_t max_layer() const { return max_layer_; }
  std::size_t layer_count() const { return layer_count_; }
  std::optional<NodeId> entry_point() const { return entry_point_; }
  std::size_t m() const { return m_; }
  std::size_t m0() const { return m0_; }
  std::size_t ef_construction() const { return ef_construction_; }
  double level_mult() const { return level_mult_; }
  std::uint64_t rng_state() const { return rng_state_; }
  // Layer-0 slots: max(capacity, node count). Higher layers have one slot per node.
  std::size_t layer0_slots() const { return std::max(capacity_, node_count_); }

  // Draws the next node level from the generator (advancing it).
  std::size_t draw_level();

  // Writes "<base>.vectors" and then "<base>.graph" into `directory`, each written to a
  // temporary file, synced and renamed over the old one. Shared access suffices.
  io::IoResult<void> file_dump(const std::filesystem::path& directory, std::string_view base) const;
  // Reads both files back into a new graph of the given metric for vectors of
  // `dimension` values: vectors, layers, maximum layer, m, m0 and ef_construction as
  // stored, the generator back at the seed. A wrong version, a short file or any
  // inconsistency (a vector length other than `dimension`, a count beyond the file's
  // bytes, a node number out of range, a list over its limit) fails with an I/O error;
  // no partial graph is ever returned.
  static io::IoResult<std::unique_ptr<NativeHnsw>> file_load(const std::filesystem::path& directory,
                                                              std::string_view base, DistanceMetric metric,
                                                              std::size_t dimension);

 private:
  NativeHnsw(DistanceMetric metric, std::size_t dimension, std::size_t m, std::size_t m0,
             std::size_t ef_construction, std::size_t capacity);

  struct Scratch;
  class ScratchLease;
  struct Query {
    const float* values;
    float root;  // root norm, Cosine only
  };

  Query make_query(std::span<const float> values) const;
  float raw_distance(const Query& query, NodeId node) const;
  // `raw_distance` with NaN as +infinity, for ordering.
  float distance(const Query& query, NodeId node) const;
  // Gives hits ordered as +infinity their raw (possibly NaN) distance back.
  void restore_raw_distances(const Query& query, std::vector<Neighbour>& hits) const;
  float distance_between(NodeId a, NodeId b) const;
  // The node's root norm (Cosine), computed on first use.
  float root_of(NodeId node) const;
  std::span<const NodeId> list(NodeId node, std::size_t layer) const;
  NodeId* list_slot(NodeId node, std::size_t layer);
  std::size_t list_capacity(std::size_t layer) const { return layer == 0 ? m0_ : m_; }

  void beam_search(const Query& query, std::span<const NodeId> entries, std::size_t ef, std::size_t layer,
                   Scratch& scratch, std::vector<Neighbour>& out) const;
  NodeId greedy(const Query& query, NodeId entry, std::size_t layer) const;
  void select_neighbours(const std::vector<Neighbour>& candidates, std::size_t limit, std::size_t layer,
                         Scratch& scratch, std::vector<Neighbour>& out) const;
  void set_own_list(NodeId node, std::size_t layer, std::span<const Neighbour> chosen);
  bool link_back(NodeId from, NodeId to, float distance, std::size_t layer, bool keep_new);
  void count_in_links();
  void append_node_storage(const float* values);

  DistanceMetric metric_;
  const KernelSet& kernels_;
  std::size_t dimension_;
  std::size_t m_;
  std::size_t m0_;
  std::size_t ef_construction_;
  std::size_t capacity_;
  double level_mult_;
  float alpha_ = 1.0f;
  std::uint64_t rng_state_ = kSeed;

  std::size_t node_count_ = 0;
  std::size_t max_layer_ = 0;
  std::size_t layer_count_ = 1;
  std::optional<NodeId> entry_point_;

  NodeStore<float> vectors_;
  // Per node, Cosine only. A loaded graph starts with every root unknown and computes
  // each when a distance first needs it (see `root_of`), so that a load reads no vectors.
  static constexpr float kUnknownRoot = -1.0f;  // a root norm is never negative
  mutable std::vector<float> roots_;
  NodeStore<NodeId> layer0_;   // per node: count, then m0 slots
  NodeStore<float> layer0_distances_;        // per node: distance to each layer-0 neighbour
  std::vector<bool> layer0_distances_known_;  // false for lists set from outside (loading)
  std::vector<Neighbour> prune_pool_;         // insertion scratch
  // Per node, how many layer-0 lists hold it; recounted before the next insertion when
  // lists were set from outside.
  std::vector<std::uint32_t> in_links_;
  bool in_links_known_ = true;
  // Per node, its lists on layers 1..: blocks of (count, m slots); empty for most nodes.
  std::vector<std::vector<NodeId>> upper_;

  mutable std::mutex scratch_mutex_;
  mutable std::vector<std::unique_ptr<Scratch>> scratch_pool_;
};

}  // namespace corvane_core::hnsw
