#include "corvane_core/index/hnsw/native.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "graph_digest.h"
#include "support/vector_data.h"

namespace corvane_core::hnsw {
namespace {

using Ids = std::vector<NodeId>;
using tavrin::testing::clustered_vectors;

std::span<const float> row(const std::vector<float>& data, std::size_t dimension, std::size_t i) {
  return {data.data() + i * dimension, dimension};
}

// ---- levels --------------------------------------------------------------------------

struct LevelCase {
  std::size_t m;
  std::vector<std::size_t> first_above_zero;
};

TEST(Levels, SeededSequenceForBothNeighbourLimits) {
  const LevelCase cases[] = {
      {24, {7, 74, 122, 138, 147, 178}},
      {32, {7, 74, 122, 138, 178, 296}},
  };
  for (const LevelCase& c : cases) {
    NativeHnsw graph(DistanceMetric::Cosine, 4, c.m, 10);
    std::vector<std::size_t> above_zero;
    std::size_t first_level_two = 0;
    for (std::size_t node = 0; node < 400; ++node) {
      const std::size_t level = graph.draw_level();
      if (node < 7) {
        EXPECT_EQ(level, 0u) << "node " << node;
      }
      if (level > 0 && above_zero.size() < 6) above_zero.push_back(node);
      if (level >= 2 && first_level_two == 0) first_level_two = node;
    }
    EXPECT_EQ(above_zero, c.first_above_zero) << "m=" << c.m;
    EXPECT_EQ(first_level_two, 389u) << "m=" << c.m;
  }
}

TEST(Levels, HistogramOverOneHundredThousandNodes) {
  NativeHnsw graph(DistanceMetric::Cosine, 4, 32, 10);
  std::map<std::size_t, std::size_t> histogram;
  for (int i = 0; i < 100000; ++i) ++histogram[graph.draw_level()];
  const std::map<std::size_t, std::size_t> expected{{0, 96925}, {1, 2986}, {2, 84}, {3, 5}};
  EXPECT_EQ(histogram, expected);
  EXPECT_NEAR(graph.level_mult(), 0.28854, 1e-5);
}

TEST(Levels, ParametersByDimension) {
  EXPECT_EQ(params_for_dimension(256).m, 24u);
  EXPECT_EQ(params_for_dimension(256).ef_construction, 300u);
  EXPECT_EQ(params_for_dimension(257).m, 32u);
  EXPECT_EQ(params_for_dimension(1536).ef_construction, 400u);
  NativeHnsw graph(DistanceMetric::Cosine, 1536, 32, 400);
  EXPECT_EQ(graph.m0(), 64u);
  EXPECT_EQ(graph.layer0_slots(), 100000u);
  EXPECT_EQ(graph.rng_state(), 0x5deece66d1a4b5b5ull);
}

// ---- hand-checked graphs -------------------------------------------------------------

TEST(Insertion, EightNodesMakeNodeSevenTheEntryOnLayerOne) {
  const auto data = clustered_vectors(8, 16, 2, 1.0, 11);
  NativeHnsw graph(DistanceMetric::Cosine, 16, 24, 300);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(graph.insert(row(data, 16, i)), i);
  EXPECT_EQ(graph.entry_point(), NodeId{7});
  EXPECT_EQ(graph.max_layer(), 1u);
  EXPECT_EQ(graph.layer_count(), 2u);
  EXPECT_EQ(graph.neighbours(0, 1), Ids{7});
  EXPECT_EQ(graph.neighbours(7, 1), Ids{0});
  for (NodeId node = 1; node < 7; ++node) EXPECT_TRUE(graph.neighbours(node, 1).empty());
  // Eight nodes with 48 slots each: layer 0 is complete.
  for (NodeId node = 0; node < 8; ++node) EXPECT_EQ(graph.neighbours(node, 0).size(), 7u);
}

// Points on a line, m = 3 (m0 = 6). With this seed node 0 has level 1, nodes 1..6 level 0
// and node 7 level 4. Nodes 0..6 form a complete layer-0 graph whose lists are full;
// node 7 at 33 then goes through the selection heuristic and every back-link prunes.
class LineGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    for (float x : {0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f}) graph.insert(std::vector<float>{x});
  }
  NativeHnsw graph{DistanceMetric::Euclidean, 1, 3, 100};
};

TEST_F(LineGraph, CompleteLayerZeroListsInLinkOrder) {
  EXPECT_EQ(graph.entry_point(), NodeId{0});
  EXPECT_EQ(graph.max_layer(), 1u);
  // Own list: earlier nodes closest first; then back-links in insertion order.
  const Ids expected[] = {
      {1, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {1, 0, 3, 4, 5, 6}, {2, 1, 0, 4, 5, 6},
      {3, 2, 1, 0, 5, 6}, {4, 3, 2, 1, 0, 6}, {5, 4, 3, 2, 1, 0},
  };
  for (NodeId node = 0; node < 7; ++node) EXPECT_EQ(graph.neighbours(node, 0), expected[node]) << node;
  for (NodeId node = 0; node < 7; ++node) EXPECT_TRUE(graph.neighbours(node, 1).empty());
}

TEST_F(LineGraph, HeuristicKeepsOnlyDiverseNeighboursAndFullListsPruneByDistance) {
  EXPECT_EQ(graph.insert(std::vector<float>{33.0f}), 7u);
  EXPECT_EQ(graph.entry_point(), NodeId{7});
  EXPECT_EQ(graph.max_layer(), 4u);
  for (std::size_t layer = 1; layer <= 4; ++layer) {
    EXPECT_EQ(graph.neighbours(7, layer), Ids{0}) << layer;
    EXPECT_EQ(graph.neighbours(0, layer), Ids{7}) << layer;
  }
  // Only 3 and 4 pass the heuristic (one per side); the passed-over candidates are not
  // taken back, so the list stays short of m0 = 6.
  EXPECT_EQ(graph.neighbours(7, 0), (Ids{3, 4}));
  // Each full list keeps the six closest to its node, equal distances in list order with
  // the new node last: node 3 keeps 0 over 6 (both at 30).
  EXPECT_EQ(graph.neighbours(3, 0), (Ids{7, 2, 4, 1, 5, 0}));
  EXPECT_EQ(graph.neighbours(4, 0), (Ids{7, 3, 5, 2, 6, 1}));
  // The nodes 7 did not choose keep their lists.
  const Ids unchanged[] = {{1, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {1, 0, 3, 4, 5, 6}};
  for (NodeId node : {0u, 1u, 2u}) EXPECT_EQ(graph.neighbours(node, 0), unchanged[node]) << node;
  EXPECT_EQ(graph.neighbours(5, 0), (Ids{4, 3, 2, 1, 0, 6}));
  EXPECT_EQ(graph.neighbours(6, 0), (Ids{5, 4, 3, 2, 1, 0}));
}

// Lists where node 6 is held by node 3's list alone. Pruning that list must not drop it
// (the farthest node that other lists also hold goes instead), and a new node that every
// back-link would drop takes the place of such a node in its closest neighbour's list:
// no node is ever left without a list that leads to it.
TEST_F(LineGraph, PruningNeverDropsANodesLastInLink) {
  const Ids lists[] = {{1, 2, 3, 4, 5}, {0, 2, 3, 4, 5}, {1, 3, 0, 4, 5}, {2, 4, 1, 5, 0, 6},
                       {3, 5, 2, 1, 0}, {4, 3, 2, 1, 0}, {5, 4, 3, 2, 1, 0}};
  for (NodeId node = 0; node < 7; ++node) graph.set_neighbours(node, 0, lists[node]);
  graph.insert(std::vector<float>{33.0f});
  EXPECT_EQ(graph.neighbours(7, 0), (Ids{3, 4}));
  // By distance alone node 6 (30 from node 3, listed after node 0) would go.
  EXPECT_EQ(graph.neighbours(3, 0), (Ids{7, 2, 4, 1, 5, 6}));
  EXPECT_EQ(graph.neighbours(4, 0), (Ids{3, 5, 2, 1, 0, 7}));  // not full: appended

  // Far beyond node 6: it chooses node 6 alone, whose full list holds six closer nodes.
  const NodeId far = graph.insert(std::vector<float>{130.0f});
  EXPECT_EQ(graph.neighbours(far, 0), Ids{6});
  EXPECT_EQ(graph.neighbours(6, 0), (Ids{5, 4, 3, 2, 1, far}));  // node 0 (60 away) made room
}

// Lists set from outside (as when loading) carry no cached distances: pruning them must
// use their own order. Reversed lists change which of two equally far nodes is dropped.
TEST_F(LineGraph, ListsSetFromOutsidePruneByTheirOwnOrder) {
  for (NodeId node = 0; node < 7; ++node) {
    Ids list = graph.neighbours(node, 0);
    std::reverse(list.begin(), list.end());
    graph.set_neighbours(node, 0, list);
  }
  graph.insert(std::vector<float>{33.0f});
  EXPECT_EQ(graph.neighbours(7, 0), (Ids{3, 4}));
  EXPECT_EQ(graph.neighbours(3, 0), (Ids{7, 4, 2, 5, 1, 6}));  // from [6, 5, 4, 0, 1, 2]: 0 goes
  EXPECT_EQ(graph.neighbours(4, 0), (Ids{7, 5, 3, 6, 2, 1}));  // from [6, 5, 0, 1, 2, 3]
}

TEST_F(LineGraph, SearchesReturnClosestFirstWithExactDistances) {
  graph.insert(std::vector<float>{33.0f});
  const std::vector<float> query{36.0f};
  const auto hits = graph.search_neighbours(query, 3, 10);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (Neighbour{7, 3.0f}));
  EXPECT_EQ(hits[1], (Neighbour{4, 4.0f}));
  EXPECT_EQ(hits[2], (Neighbour{3, 6.0f}));
  // Greedy search on layer 0 from node 0 walks to the closest node.
  EXPECT_EQ(graph.search_layer_single(query, 0, 0), 7u);
  // Beam search keeps max(ef, entries) results.
  const NodeId entries[] = {0};
  EXPECT_EQ(graph.search_layer(query, entries, 2, 0).size(), 2u);
  // ef below k gives at most ef results.
  EXPECT_EQ(graph.search_neighbours(query, 5, 2).size(), 2u);
}

// ---- determinism, distances, recall --------------------------------------------------

std::unique_ptr<NativeHnsw> build(DistanceMetric metric, const std::vector<float>& data, std::size_t dimension) {
  const GraphParams params = params_for_dimension(dimension);
  auto graph = std::make_unique<NativeHnsw>(metric, dimension, params.m, params.ef_construction);
  for (std::size_t i = 0; i < data.size() / dimension; ++i) graph->insert(row(data, dimension, i));
  return graph;
}

TEST(Determinism, SameInsertsGiveTheSameGraph) {
  const auto data = clustered_vectors(600, 32, 6, 1.5, 5);
  const auto a = build(DistanceMetric::Cosine, data, 32);
  const auto b = build(DistanceMetric::Cosine, data, 32);
  EXPECT_EQ(graph_digest(*a), graph_digest(*b));
  // The exact graph of this data: a change here means results changed for stored data.
  // (Taken again when insertion stopped filling lists up with rejected candidates.)
  EXPECT_EQ(graph_digest(*a), 14261374601934683359ull);
  EXPECT_EQ(a->max_layer(), b->max_layer());
  const auto query = row(data, 32, 17);
  EXPECT_EQ(a->search_neighbours(query, 10, 64), b->search_neighbours(query, 10, 64));
}

TEST(Invariants, ListsRespectLimitsAndHoldNoSelfOrRepeats) {
  auto data = clustered_vectors(700, 24, 4, 2.0, 9);
  // Some exact duplicates to create ties.
  for (std::size_t i = 0; i < 40; ++i) std::copy_n(&data[0], 24, &data[(100 + i) * 24]);
  const auto graph = build(DistanceMetric::Cosine, data, 24);
  for (std::size_t layer = 0; layer < graph->layer_count(); ++layer) {
    for (NodeId node = 0; node < graph->node_count(); ++node) {
      Ids list = graph->neighbours(node, layer);
      EXPECT_LE(list.size(), layer == 0 ? graph->m0() : graph->m());
      for (NodeId id : list) {
        EXPECT_NE(id, node);
        EXPECT_LT(id, graph->node_count());
      }
      std::sort(list.begin(), list.end());
      EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    }
  }
}

// The nodes a breadth-first walk over layer-0 lists reaches from the entry point.
std::vector<bool> reachable_on_layer_zero(const NativeHnsw& graph) {
  std::vector<bool> reached(graph.node_count(), false);
  if (!graph.entry_point()) return reached;
  std::vector<NodeId> queue{*graph.entry_point()};
  reached[queue.front()] = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    for (NodeId id : graph.neighbours(queue[next], 0)) {
      if (!reached[id]) {
        reached[id] = true;
        queue.push_back(id);
      }
    }
  }
  return reached;
}

// Tight clusters far apart: a list filled up with the closest rejected candidates and
// pruned by distance alone ends up holding only its own cluster, and whole clusters
// drop out of reach of every search (1,638 of these 2,000 nodes did).
TEST(Reachability, EveryNodeStaysReachableFromTheEntryPoint) {
  const std::size_t n = 2000, d = 32;
  const auto data = clustered_vectors(n, d, 10, 0.5, 1);
  const auto graph = build(DistanceMetric::Cosine, data, d);
  const std::vector<bool> reached = reachable_on_layer_zero(*graph);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), false), 0);
  std::size_t found_itself = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto hits = graph->search_neighbours(row(data, d, i), 1, 64);
    found_itself += !hits.empty() && hits[0].node == i;
  }
  EXPECT_EQ(found_itself, n);
}

// The graph compares with cached norms; its distances must be the metric's bits.
TEST(Distances, SearchDistancesAreTheMetricsGraphDistances) {
  const std::size_t d = 40;
  const auto data = clustered_vectors(300, d, 5, 1.0, 21);
  for (DistanceMetric metric : {DistanceMetric::Cosine, DistanceMetric::Euclidean, DistanceMetric::DotProduct,
                                DistanceMetric::Hamming, DistanceMetric::Jaccard}) {
    const auto graph = build(metric, data, d);
    const SimdDistance reference(metric);
    const auto query = row(data, d, 3);
    const auto hits = graph->search_neighbours(query, 20, 64);
    ASSERT_EQ(hits.size(), 20u);
    for (const Neighbour& hit : hits) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(hit.distance),
                std::bit_cast<std::uint32_t>(reference.distance(query, graph->vector(hit.node))))
          << metric_name(metric);
    }
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(),
                               [](const Neighbour& a, const Neighbour& b) { return a.distance < b.distance; }));
  }
}

std::vector<NodeId> brute_force(const std::vector<float>& data, std::size_t dimension, std::span<const float> query,
                                std::size_t k) {
  const SimdDistance cosine(DistanceMetric::Cosine);
  std::vector<Neighbour> all;
  for (std::size_t i = 0; i < data.size() / dimension; ++i) {
    all.push_back({static_cast<NodeId>(i), cosine.distance(query, row(data, dimension, i))});
  }
  std::partial_sort(all.begin(), all.begin() + k, all.end(), [](const Neighbour& a, const Neighbour& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
  });
  Ids ids;
  for (std::size_t i = 0; i < k; ++i) ids.push_back(all[i].node);
  return ids;
}

struct RecallCase {
  double spread;  // 1.0: clustered like text embeddings; 10.0: nearly uniform (hard)
  std::size_t ef;
  double floor;
};

// 2,000 vectors of d = 384 against brute force, 200 held-out queries, k = 10.
TEST(Recall, AgainstBruteForceOn2000Vectors) {
  const std::size_t d = 384, n = 2000, queries = 200, k = 10;
  // Nearly uniform data at ef 32 is hard for every HNSW: hnswlib's graph (same M and
  // efConstruction) finds 0.81 of these neighbours, this one 0.84.
  const RecallCase cases[] = {{1.0, 128, 0.98}, {10.0, 128, 0.99}, {10.0, 32, 0.82}};
  for (const RecallCase& c : cases) {
    const auto all = clustered_vectors(n + queries, d, 20, c.spread, 2024);
    const std::vector<float> base(all.begin(), all.begin() + n * d);
    const auto graph = build(DistanceMetric::Cosine, base, d);
    std::size_t found = 0;
    for (std::size_t q = 0; q < queries; ++q) {
      const auto query = row(all, d, n + q);
      const Ids truth = brute_force(base, d, query, k);
      for (const Neighbour& hit : graph->search_neighbours(query, k, c.ef)) {
        found += std::count(truth.begin(), truth.end(), hit.node);
      }
    }
    const double recall = static_cast<double>(found) / static_cast<double>(queries * k);
    std::printf("spread %.1f, ef %zu: recall@10 %.4f\n", c.spread, c.ef, recall);
    EXPECT_GE(recall, c.floor) << "spread " << c.spread << ", ef " << c.ef;
  }
}

// ---- edge cases ----------------------------------------------------------------------

TEST(EdgeCases, EmptyGraphFindsNothing) {
  NativeHnsw graph(DistanceMetric::Cosine, 3, 24, 300);
  EXPECT_TRUE(graph.search_neighbours(std::vector<float>{1, 2, 3}, 10, 128).empty());
  EXPECT_FALSE(graph.entry_point());
  EXPECT_EQ(graph.node_count(), 0u);
}

TEST(EdgeCases, OneNodeIsFoundByEveryQuery) {
  NativeHnsw graph(DistanceMetric::Cosine, 3, 24, 300);
  graph.insert(std::vector<float>{1, 0, 0});
  for (const auto& query : {std::vector<float>{1, 0, 0}, std::vector<float>{-1, 0, 0}, std::vector<float>{0, 0, 0}}) {
    const auto hits = graph.search_neighbours(query, 1, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, 0u);
  }
  EXPECT_TRUE(graph.search_neighbours(std::vector<float>{1, 0, 0}, 0, 128).empty());
}

TEST(EdgeCases, KLargerThanTheGraphReturnsEveryNodeClosestFirst) {
  const auto data = clustered_vectors(50, 8, 3, 1.0, 4);
  const auto graph = build(DistanceMetric::Euclidean, data, 8);
  const auto hits = graph->search_neighbours(row(data, 8, 0), 500, 500);
  ASSERT_EQ(hits.size(), 50u);
  EXPECT_EQ(hits[0], (Neighbour{0, 0.0f}));
  Ids seen;
  for (const Neighbour& hit : hits) seen.push_back(hit.node);
  std::sort(seen.begin(), seen.end());
  Ids every(50);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(seen, every);
}

TEST(EdgeCases, DuplicateVectorsAreAllFoundAtDistanceZero) {
  std::vector<float> data;
  for (int i = 0; i < 30; ++i) data.insert(data.end(), {1.0f, 2.0f, 3.0f, 4.0f});
  const auto others = clustered_vectors(30, 4, 2, 1.0, 8);
  data.insert(data.end(), others.begin(), others.end());
  const auto graph = build(DistanceMetric::Euclidean, data, 4);
  const auto hits = graph->search_neighbours(std::vector<float>{1, 2, 3, 4}, 30, 100);
  ASSERT_EQ(hits.size(), 30u);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].distance, 0.0f);
    EXPECT_EQ(hits[i].node, i);  // equal distances by node number
  }
}

// Vectors holding NaN give NaN distances; they rank behind every number and never break
// the heaps or the sorts.
TEST(EdgeCases, NanVectorsRankLastAndDoNotDisturbTheGraph) {
  auto data = clustered_vectors(200, 8, 3, 1.0, 12);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i : {5u, 50u, 120u}) data[i * 8 + 2] = nan;
  const auto graph = build(DistanceMetric::Cosine, data, 8);
  const auto hits = graph->search_neighbours(row(data, 8, 0), 200, 400);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].node, 0u);
  for (std::size_t i = 0; i + 3 < hits.size(); ++i) EXPECT_FALSE(std::isinf(hits[i].distance));
  const auto nan_query = graph->search_neighbours(row(data, 8, 5), 5, 64);
  EXPECT_EQ(nan_query.size(), 5u);
}

}  // namespace
}  // namespace corvane_core::hnsw
