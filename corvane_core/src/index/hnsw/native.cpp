#include "corvane_core/index/hnsw/native.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace corvane_core::hnsw {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Heap orders. Candidates: the top is the closest, of equal distances the smaller node.
// Results: the top is the farthest, of equal distances the larger node.
struct CloserOnTop {
  bool operator()(const Neighbour& a, const Neighbour& b) const {
    return a.distance > b.distance || (a.distance == b.distance && a.node > b.node);
  }
};
struct FartherOnTop {
  bool operator()(const Neighbour& a, const Neighbour& b) const {
    return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
  }
};

// Requests the cache lines of `bytes` bytes from `data` on.
inline void prefetch(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kLine = 64;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (std::uintptr_t line = begin & ~(kLine - 1); line < begin + bytes; line += kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}
// How much of every unvisited neighbour's vector is requested before any distance.
constexpr std::size_t kPrefetchHead = 256;

// NaN distances (from NaN or infinite components) have no place in an order; they count
// as the farthest possible so that heaps and sorts stay well defined.
inline float ordered(float distance) { return std::isnan(distance) ? kInfinity : distance; }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

GraphParams params_for_dimension(std::size_t dimension) {
  if (dimension <= 256) return {24, 300};
  return {32, 400};
}

// A set of node numbers that empties in constant time: a node is in it when its stamp
// equals the current generation.
class NodeMarks {
 public:
  // Empties the set and makes room for nodes 0..nodes-1.
  void clear(std::size_t nodes) {
    if (stamps_.size() < nodes) stamps_.resize(nodes + nodes / 4 + 64, 0);
    if (++generation_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      generation_ = 1;
    }
  }
  bool contains(NodeId node) const { return stamps_[node] == generation_; }
  void add(NodeId node) { stamps_[node] = generation_; }
  // Adds the node; false when it was already in the set.
  bool insert(NodeId node) {
    if (contains(node)) return false;
    add(node);
    return true;
  }

 private:
  std::vector<std::uint32_t> stamps_;
  std::uint32_t generation_ = 0;
};

// Per-search working memory, pooled so that concurrent searches never share it.
struct NativeHnsw::Scratch {
  NodeMarks visited;
  std::vector<Neighbour> candidates;
  std::vector<Neighbour> results;
  std::vector<NodeId> fresh;  // one expansion's unvisited neighbours
  std::vector<Neighbour> layer_result;
  std::vector<Neighbour> chosen;
  // Neighbour selection: the chosen nodes, and those a candidate's cached distances
  // already showed to be far enough from it.
  NodeMarks selected;
  NodeMarks settled;

  void begin(std::size_t nodes) {
    visited.clear(nodes);
    candidates.clear();
    results.clear();
  }
};

class NativeHnsw::ScratchLease {
 public:
  explicit ScratchLease(const NativeHnsw& graph) : graph_(graph) {
    {
      std::lock_guard lock(graph_.scratch_mutex_);
      if (!graph_.scratch_pool_.empty()) {
        scratch_ = std::move(graph_.scratch_pool_.back());
        graph_.scratch_pool_.pop_back();
      }
    }
    if (!scratch_) scratch_ = std::make_unique<Scratch>();
  }
  ~ScratchLease() {
    std::lock_guard lock(graph_.scratch_mutex_);
    graph_.scratch_pool_.push_back(std::move(scratch_));
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& operator*() { return *scratch_; }

 private:
  const NativeHnsw& graph_;
  std::unique_ptr<Scratch> scratch_;
};

NativeHnsw::NativeHnsw(DistanceMetric metric, std::size_t dimension, std::size_t m, std::size_t ef_construction,
                       std::size_t capacity)
    : NativeHnsw(metric, dimension, m, 2 * m, ef_construction, capacity) {}

NativeHnsw::NativeHnsw(DistanceMetric metric, std::size_t dimension, std::size_t m, std::size_t m0,
                       std::size_t ef_construction, std::size_t capacity)
    : metric_(metric),
      kernels_(kernels()),
      dimension_(dimension),
      m_(m),
      m0_(m0),
      ef_construction_(ef_construction),
      capacity_(capacity),
      level_mult_(1.0 / std::log(static_cast<double>(m))),
      vectors_(dimension),
      layer0_(1 + m0),
      layer0_distances_(m0) {}

NativeHnsw::~NativeHnsw() = default;

std::size_t NativeHnsw::draw_level() {
  std::uint64_t x = rng_state_;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  rng_state_ = x;
  const double r = static_cast<double>(x) * 0x1p-64;
  const double level = std::floor(-std::log(r) * level_mult_);
  if (!(level > 0.0)) return 0;
  return level >= static_cast<double>(kLevelCap) ? kLevelCap : static_cast<std::size_t>(level);
}

// ---- storage -------------------------------------------------------------------------

void NativeHnsw::append_node_storage(const float* values) {
  float* stored = vectors_.append_unfilled();
  std::copy(values, values + dimension_, stored);
  if (metric_ == DistanceMetric::Cosine) roots_.push_back(root_norm({stored, dimension_}));
  layer0_.append();
  layer0_distances_.append_unfilled();  // a list's distances are written before they are read
  layer0_distances_known_.push_back(true);  // an empty list
  upper_.emplace_back();
  in_links_.push_back(0);
}

std::span<const NodeId> NativeHnsw::list(NodeId node, std::size_t layer) const {
  if (layer == 0) {
    const NodeId* slot = layer0_.at(node);
    return {slot + 1, slot[0]};
  }
  const std::vector<NodeId>& blocks = upper_[node];
  const std::size_t at = (layer - 1) * (1 + m_);
  if (at >= blocks.size()) return {};
  return {blocks.data() + at + 1, blocks[at]};
}

NodeId* NativeHnsw::list_slot(NodeId node, std::size_t layer) {
  if (layer == 0) return layer0_.at(node);
  std::vector<NodeId>& blocks = upper_[node];
  const std::size_t at = (layer - 1) * (1 + m_);
  if (at >= blocks.size()) blocks.resize(at + 1 + m_, 0);
  return blocks.data() + at;
}

std::vector<NodeId> NativeHnsw::neighbours(NodeId node, std::size_t layer) const {
  if (node >= vectors_.size() || layer >= layer_count_) return {};
  const auto view = list(node, layer);
  return {view.begin(), view.end()};
}

void NativeHnsw::set_neighbours(NodeId node, std::size_t layer, std::span<const NodeId> ids) {
  if (node >= vectors_.size() || layer >= layer_count_) return;
  if (ids.size() > list_capacity(layer)) fail("neighbour list longer than the layer's limit");
  if (layer > 0 && ids.empty() && list(node, layer).empty()) return;  // nothing to store
  NodeId* slot = list_slot(node, layer);
  slot[0] = static_cast<NodeId>(ids.size());
  std::copy(ids.begin(), ids.end(), slot + 1);
  if (layer == 0) {
    layer0_distances_known_[node] = ids.empty();
    in_links_known_ = false;
  }
}

void NativeHnsw::count_in_links() {
  in_links_.assign(node_count_, 0);
  for (NodeId node = 0; node < node_count_; ++node) {
    for (NodeId id : list(node, 0)) ++in_links_[id];
  }
  in_links_known_ = true;
}

void NativeHnsw::set_own_list(NodeId node, std::size_t layer, std::span<const Neighbour> chosen) {
  NodeId* slot = list_slot(node, layer);
  slot[0] = static_cast<NodeId>(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) slot[1 + i] = chosen[i].node;
  if (layer == 0) {
    for (const Neighbour& c : chosen) ++in_links_[c.node];
    float* distances = layer0_distances_.at(node);
    for (std::size_t i = 0; i < chosen.size(); ++i) distances[i] = chosen[i].distance;
    layer0_distances_known_[node] = true;
  }
}

std::vector<float> NativeHnsw::get_vector(NodeId node) const {
  const auto view = vector(node);
  return {view.begin(), view.end()};
}

// ---- distances -----------------------------------------------------------------------

NativeHnsw::Query NativeHnsw::make_query(std::span<const float> values) const {
  if (values.size() != dimension_) dimensions_must_match();
  return {values.data(), metric_ == DistanceMetric::Cosine ? root_norm(values) : 0.0f};
}

float NativeHnsw::raw_distance(const Query& query, NodeId node) const {
  const float* v = vectors_.at(node);
  switch (metric_) {
    case DistanceMetric::Cosine:
      return cosine_distance_from(kernels_.dot(query.values, v, dimension_), query.root, root_of(node));
    case DistanceMetric::Euclidean:
      return std::sqrt(kernels_.squared_l2(query.values, v, dimension_));
    case DistanceMetric::DotProduct:
      return -kernels_.dot(query.values, v, dimension_);
    case DistanceMetric::Hamming:
    case DistanceMetric::Jaccard:
      return SimdDistance(metric_).distance({query.values, dimension_}, {v, dimension_});
  }
  return kInfinity;
}

float NativeHnsw::distance(const Query& query, NodeId node) const { return ordered(raw_distance(query, node)); }

void NativeHnsw::restore_raw_distances(const Query& query, std::vector<Neighbour>& hits) const {
  for (Neighbour& hit : hits) {
    if (hit.distance == kInfinity) hit.distance = raw_distance(query, hit.node);
  }
}

// Concurrent searches may compute the same unknown root; they store the same bits, and
// every access to a root that may still be unknown is atomic.
float NativeHnsw::root_of(NodeId node) const {
  std::atomic_ref<float> slot(roots_[node]);
  float root = slot.load(std::memory_order_relaxed);
  if (root == kUnknownRoot) {
    root = root_norm(vector(node));
    slot.store(root, std::memory_order_relaxed);
  }
  return root;
}

float NativeHnsw::distance_between(NodeId a, NodeId b) const {
  return distance({vectors_.at(a), metric_ == DistanceMetric::Cosine ? root_of(a) : 0.0f}, b);
}

float NativeHnsw::distance_to(std::span<const float> query, NodeId node) const {
  return distance(make_query(query), node);
}

// ---- search --------------------------------------------------------------------------

void NativeHnsw::beam_search(const Query& query, std::span<const NodeId> entries, std::size_t ef,
                             std::size_t layer, Scratch& scratch, std::vector<Neighbour>& out) const {
  scratch.begin(vectors_.size());
  auto& candidates = scratch.candidates;
  auto& results = scratch.results;
  const CloserOnTop closer;
  const FartherOnTop farther;
  const std::size_t list_bytes = (1 + m0_) * sizeof(NodeId);
  const std::size_t vector_bytes = dimension_ * sizeof(float);
  const std::size_t head_bytes = std::min(vector_bytes, kPrefetchHead);

  for (NodeId entry : entries) {
    const Neighbour pair{entry, distance(query, entry)};
    candidates.push_back(pair);
    std::push_heap(candidates.begin(), candidates.end(), closer);
    results.push_back(pair);
    std::push_heap(results.begin(), results.end(), farther);
    scratch.visited.add(entry);
  }

  while (!candidates.empty()) {
    std::pop_heap(candidates.begin(), candidates.end(), closer);
    const Neighbour current = candidates.back();
    candidates.pop_back();
    const float farthest = results.empty() ? FLT_MAX : results.front().distance;
    if (current.distance > farthest && results.size() >= ef) break;

    // The next candidate's list is read after this expansion: start fetching it now.
    if (layer == 0 && !candidates.empty()) prefetch(layer0_.at(candidates.front().node), list_bytes);
    // Memory, not arithmetic, bounds the search once the vectors outgrow the caches. The
    // unvisited neighbours are gathered first and their vectors' first lines requested
    // together, each vector's rest two distances ahead; the distances then follow in list
    // order, as they would in a single pass.
    std::vector<NodeId>& fresh = scratch.fresh;
    fresh.clear();
    for (NodeId node : list(current.node, layer)) {
      if (!scratch.visited.insert(node)) continue;
      fresh.push_back(node);
      prefetch(vectors_.at(node), head_bytes);
    }
    for (std::size_t j = 0; j < fresh.size(); ++j) {
      if (j + 2 < fresh.size()) {
        prefetch(reinterpret_cast<const char*>(vectors_.at(fresh[j + 2])) + head_bytes, vector_bytes - head_bytes);
      }
      const NodeId node = fresh[j];
      const float d = distance(query, node);
      const float bound = results.empty() ? FLT_MAX : results.front().distance;
      if (d < bound || results.size() < ef) {
        candidates.push_back({node, d});
        std::push_heap(candidates.begin(), candidates.end(), closer);
        results.push_back({node, d});
        std::push_heap(results.begin(), results.end(), farther);
        if (results.size() > ef) {
          std::pop_heap(results.begin(), results.end(), farther);
          results.pop_back();
        }
      }
    }
  }

  out.assign(results.begin(), results.end());
  // Ties in distance go by node number, so the order never depends on the heap's layout.
  std::sort(out.begin(), out.end(), [](const Neighbour& a, const Neighbour& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
  });
}

NodeId NativeHnsw::greedy(const Query& query, NodeId entry, std::size_t layer) const {
  NodeId current = entry;
  float best = distance(query, current);
  for (;;) {
    const auto ids = list(current, layer);
    NodeId next = current;
    for (NodeId node : ids) {
      const float d = distance(query, node);
      if (d < best) {
        best = d;
        next = node;
      }
    }
    if (next == current) return current;
    current = next;
  }
}

std::vector<Neighbour> NativeHnsw::search_layer(std::span<const float> query, std::span<const NodeId> entries,
                                                std::size_t ef, std::size_t layer) const {
  std::vector<Neighbour> out;
  if (layer >= layer_count_) return out;
  ScratchLease scratch(*this);
  const Query q = make_query(query);
  beam_search(q, entries, ef, layer, *scratch, out);
  restore_raw_distances(q, out);
  return out;
}

NodeId NativeHnsw::search_layer_single(std::span<const float> query, NodeId entry, std::size_t layer) const {
  if (layer >= layer_count_) return entry;
  return greedy(make_query(query), entry, layer);
}

std::vector<Neighbour> NativeHnsw::search_neighbours(std::span<const float> query, std::size_t k,
                                                     std::size_t ef) const {
  std::vector<Neighbour> out;
  if (!entry_point_) return out;
  const Query q = make_query(query);
  NodeId entry = *entry_point_;
  for (std::size_t layer = max_layer_; layer >= 1; --layer) entry = greedy(q, entry, layer);
  ScratchLease scratch(*this);
  beam_search(q, std::span(&entry, 1), ef, 0, *scratch, out);
  if (out.size() > k) out.resize(k);
  restore_raw_distances(q, out);
  return out;
}

// ---- insertion -----------------------------------------------------------------------

// `candidates` is closest first and longer than `limit`. A candidate joins when it is at
// least as far from every chosen node as from the new node (alpha = 1), until `limit`
// have joined. Passed-over candidates are not taken back to fill the list up: a list
// filled with the closest nodes keeps only the new node's own cluster, and together with
// back-links pruned by distance that cuts whole clusters off at scale.
// Whether a candidate joins does not depend on the order of its checks, so the distances
// its layer-0 list already holds are checked first: they cost nothing, and one chosen
// node too close settles it.
void NativeHnsw::select_neighbours(const std::vector<Neighbour>& candidates, std::size_t limit, std::size_t layer,
                                   Scratch& scratch, std::vector<Neighbour>& out) const {
  out.clear();
  scratch.selected.clear(vectors_.size());
  for (std::size_t i = 0; i < candidates.size() && out.size() < limit; ++i) {
    const Neighbour& c = candidates[i];
    const float bound = alpha_ * c.distance;
    bool diverse = true;
    scratch.settled.clear(vectors_.size());
    if (layer == 0 && layer0_distances_known_[c.node]) {
      const auto listed = list(c.node, 0);
      const float* cached = layer0_distances_.at(c.node);
      for (std::size_t j = 0; j < listed.size() && diverse; ++j) {
        if (!scratch.selected.contains(listed[j])) continue;
        diverse = cached[j] >= bound;
        scratch.settled.add(listed[j]);
      }
    }
    for (std::size_t j = 0; j < out.size() && diverse; ++j) {
      if (!scratch.settled.contains(out[j].node)) diverse = distance_between(c.node, out[j].node) >= bound;
    }
    if (diverse) {
      out.push_back(c);
      scratch.selected.add(c.node);
    }
  }
}

// Adds `to` (at `distance` from `from`) to `from`'s list on `layer`; a full list keeps
// the closest to `from`, stable by list order with the new node last among equals.
// On layer 0 no node loses its last way in: a node that no other list holds is never the
// one dropped, the farthest node that other lists also hold goes instead. With `keep_new`
// that also holds for `to`, which then stays unless every other node is such a node.
// Returns whether `to` is in the list afterwards.
// Distances within layer-0 lists are kept beside them, since a node's distance to its
// neighbours never changes: pruning a full list then costs no distance computations.
bool NativeHnsw::link_back(NodeId from, NodeId to, float distance, std::size_t layer, bool keep_new) {
  const std::size_t limit = list_capacity(layer);
  NodeId* slot = list_slot(from, layer);
  const std::size_t count = slot[0];
  float* cached = layer == 0 ? layer0_distances_.at(from) : nullptr;
  if (cached && !layer0_distances_known_[from]) {
    for (std::size_t i = 0; i < count; ++i) cached[i] = distance_between(from, slot[1 + i]);
    layer0_distances_known_[from] = true;
  }
  if (count < limit) {
    slot[1 + count] = to;
    if (cached) cached[count] = distance;
    slot[0] = static_cast<NodeId>(count + 1);
    if (layer == 0) ++in_links_[to];
    return true;
  }
  std::vector<Neighbour>& pool = prune_pool_;
  pool.clear();
  for (std::size_t i = 0; i < count; ++i) {
    pool.push_back({slot[1 + i], cached ? cached[i] : distance_between(from, slot[1 + i])});
  }
  pool.push_back({to, distance});
  std::stable_sort(pool.begin(), pool.end(),
                   [](const Neighbour& a, const Neighbour& b) { return a.distance < b.distance; });
  std::size_t dropped = limit;  // the pool holds limit + 1 nodes: the farthest goes
  if (layer == 0) {
    auto only_way_in = [&](NodeId node) { return node == to ? keep_new : in_links_[node] == 1; };
    while (dropped > 0 && only_way_in(pool[dropped].node)) --dropped;
    if (only_way_in(pool[dropped].node)) return false;  // every node needs its place: unchanged
    if (pool[dropped].node != to) {
      --in_links_[pool[dropped].node];
      ++in_links_[to];
    }
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (i == dropped) continue;
    slot[1 + at] = pool[i].node;
    if (cached) cached[at] = pool[i].distance;
    ++at;
  }
  slot[0] = static_cast<NodeId>(limit);
  return pool[dropped].node != to;
}

NodeId NativeHnsw::insert(std::span<const float> values) {
  if (values.size() != dimension_) dimensions_must_match();
  if (node_count_ >= kMaxNodes) fail("HNSW graph is full: node numbers are limited to 32 bits");
  if (!in_links_known_) count_in_links();
  const NodeId node = static_cast<NodeId>(vectors_.size());
  append_node_storage(values.data());
  const std::size_t level = draw_level();
  layer_count_ = std::max(layer_count_, level + 1);

  if (!entry_point_) {
    entry_point_ = node;
    max_layer_ = std::max(max_layer_, level);
    ++node_count_;
    return node;
  }

  const Query query = make_query(vector(node));
  NodeId entry = *entry_point_;
  for (std::size_t layer = max_layer_; layer > level; --layer) entry = greedy(query, entry, layer);

  ScratchLease lease(*this);
  Scratch& scratch = *lease;
  std::vector<Neighbour>& found = scratch.layer_result;
  std::vector<Neighbour>& chosen = scratch.chosen;
  for (std::size_t layer = level + 1; layer-- > 0;) {
    beam_search(query, std::span(&entry, 1), ef_construction_, layer, scratch, found);
    const std::size_t limit = list_capacity(layer);
    if (found.size() <= limit) {
      chosen.assign(found.begin(), found.end());
    } else {
      select_neighbours(found, limit, layer, scratch, chosen);
    }
    set_own_list(node, layer, chosen);
    // Distances are symmetric to the bit, so d(new, s) is also d(s, new).
    for (const Neighbour& s : chosen) link_back(s.node, node, s.distance, layer, false);
    // When every chosen neighbour's full list dropped the new node again, the closest one
    // that can takes it in, so that searches can still reach it.
    if (layer == 0 && in_links_[node] == 0) {
      for (const Neighbour& s : chosen) {
        if (link_back(s.node, node, s.distance, layer, true)) break;
      }
    }
    if (!found.empty()) entry = found.front().node;
  }

  if (level > max_layer_) {
    max_layer_ = level;
    entry_point_ = node;
  }
  ++node_count_;
  return node;
}

}  // namespace corvane_core::hnsw
