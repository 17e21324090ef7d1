/*
 * Exercises HnswIndex, which stores vectors under 64-bit ids and answers a query either by an
 * exact scan of its cached vectors or through a NativeHnsw graph, and SearchQuality, which sets
 * the beam width. The tests show a 100-point index scanned exactly and a 101-point one searched
 * through the graph. The exact scan and exhaustive quality return raw metric scores, while the
 * graph path clamps cosine scores to [0, 1]. Each test builds its own index, so its results depend
 * only on its own inserts.
 */
#include "corvane_core/index/hnsw/index.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/vector_data.h"

namespace corvane_core::hnsw {
namespace {

using tavrin::testing::clustered_vectors;
using tavrin::testing::TempDir;

// The i-th row of a flat row-major array, with no bounds check.
std::span<const float> row(const std::vector<float>& data, std::size_t dimension, std::size_t i) {
  return {data.data() + i * dimension, dimension};
}

// Keeps the hits' order, so the tests can compare ranking as well as membership.
std::vector<std::uint64_t> ids_of(const std::vector<ScoredPoint>& hits) {
  std::vector<std::uint64_t> ids;
  for (const ScoredPoint& hit : hits) ids.push_back(hit.id);
  return ids;
}

TEST(SearchQuality, BeamWidthPerLevel) {
  struct Case {
    SearchQuality quality;
    std::size_t k;
    std::size_t ef;
  };
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  // The cases fit ef = max(base, factor × k): quick max(64, 2k) (k = 40 gives 80), standard
  // max(128, 4k) (50 gives 200), thorough max(512, 16k) (40 gives 640), and custom max(ef, k). The
  // last two rows show the product saturating at the size_t maximum instead of wrapping.
  const Case cases[] = {
      {SearchQuality::quick(), 10, 64},        {SearchQuality::quick(), 40, 80},
      {SearchQuality::standard(), 20, 128},    {SearchQuality::standard(), 50, 200},
      {SearchQuality::thorough(), 10, 512},    {SearchQuality::thorough(), 40, 640},
      {SearchQuality::custom(5), 10, 10},      {SearchQuality::custom(300), 10, 300},
      {SearchQuality::standard(), huge, huge}, {SearchQuality::thorough(), huge / 8, huge},
  };
  for (const Case& c : cases) EXPECT_EQ(c.quality.ef_for(c.k), c.ef) << c.k;
}

// Dimension 8: `count` clustered unit vectors with ids 1000 + i; the tests add id 7
// pointing exactly the opposite way of the query.
class SmallIndex : public ::testing::Test {
 protected:
  static constexpr std::size_t kDim = 8;
  // query and opposite are the unit vectors +e0 and -e0, so their cosine score is exactly -1.
  std::vector<float> query = unit(1.0f);
  std::vector<float> opposite = unit(-1.0f);

  static std::vector<float> unit(float sign) {
    std::vector<float> v(kDim, 0.0f);
    v[0] = sign;
    return v;
  }

  void fill(HnswIndex& index, std::size_t count) {
    const auto data = clustered_vectors(count, kDim, 3, 1.0, 77);
    for (std::size_t i = 0; i < count; ++i) index.insert(1000 + i, row(data, kDim, i));
  }
  static float score_of(const std::vector<ScoredPoint>& hits, std::uint64_t id) {
    for (const ScoredPoint& hit : hits) {
      if (hit.id == id) return hit.score;
    }
    // A non-fatal failure, and the NaN it returns also fails any equality check that follows.
    ADD_FAILURE() << "id " << id << " not found";
    return std::numeric_limits<float>::quiet_NaN();
  }
};

TEST_F(SmallIndex, UpToOneHundredIdsAreScannedExactly) {
  HnswIndex index(kDim, DistanceMetric::Cosine);
  index.insert(7, opposite);
  fill(index, 99);
  ASSERT_EQ(index.size(), 100u);
  // With k equal to the size, every point comes back, so id 7 is present and, as the least
  // similar, comes last.
  const auto hits = index.search_with_quality(query, 100, SearchQuality::standard());
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(score_of(hits, 7), -1.0f);  // raw cosine, not clamped
  EXPECT_EQ(hits.back().id, 7u);
}

TEST_F(SmallIndex, OneHundredAndOneIdsGoThroughTheGraph) {
  HnswIndex index(kDim, DistanceMetric::Cosine);
  index.insert(7, opposite);
  fill(index, 100);
  const auto hits = index.search_with_quality(query, 101, SearchQuality::standard());
  // The same pair now goes through the graph, where the -1 is clamped up to 0.
  EXPECT_EQ(score_of(hits, 7), 0.0f);  // clamped to [0, 1]
  // Exhaustive always scans exactly.
  EXPECT_EQ(score_of(index.search_with_quality(query, 101, SearchQuality::exhaustive()), 7), -1.0f);
}

TEST_F(SmallIndex, KnownIdKeepsItsFirstVector) {
  HnswIndex index(kDim, DistanceMetric::Cosine);
  EXPECT_TRUE(index.insert(7, opposite));
  // A second insert under a known id returns false and leaves the first vector in place.
  EXPECT_FALSE(index.insert(7, query));
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.with_graph([](const NativeHnsw& g) { return g.node_count(); }), 1u);
  const auto hits = index.search_with_quality(query, 5, SearchQuality::exhaustive());
  ASSERT_EQ(hits.size(), 1u);  // the cache did not gain a second copy
  // A score of -1 shows the query was matched against the first vector, opposite.
  EXPECT_EQ(hits[0].score, -1.0f);
}

TEST_F(SmallIndex, KZeroFindsNothingAtEveryLevel) {
  // 10 points fall in the exact-scan range and 150 go through the graph; k = 0 gives no hits on
  // either path.
  for (std::size_t count : {10u, 150u}) {
    HnswIndex index(kDim, DistanceMetric::Cosine);
    fill(index, count);
    for (SearchQuality quality : {SearchQuality::quick(), SearchQuality::standard(), SearchQuality::thorough(),
                                  SearchQuality::exhaustive(), SearchQuality::custom(50)}) {
      EXPECT_TRUE(index.search_with_quality(query, 0, quality).empty()) << count;
    }
  }
}

TEST_F(SmallIndex, CustomEfBelowKStillReturnsKHits) {
  HnswIndex index(kDim, DistanceMetric::Euclidean);
  fill(index, 300);
  // ef_for lifts an ef below k up to k, as custom(5) gave 10 for k = 10 above, so all 30 hits come
  // back.
  EXPECT_EQ(index.search_with_quality(query, 30, SearchQuality::custom(5)).size(), 30u);
}

TEST_F(SmallIndex, EmptyIndexFindsNothing) {
  HnswIndex index(kDim, DistanceMetric::Cosine);
  EXPECT_TRUE(index.search_with_quality(query, 10, SearchQuality::standard()).empty());
  EXPECT_TRUE(index.search_brute_force(query, 10).empty());
}

// Equal exact-scan scores keep the cache's order: shard 0 to 15 (index mod 16), each in
// insertion order.
TEST_F(SmallIndex, ExactScanTiesFollowShardOrder) {
  HnswIndex index(kDim, DistanceMetric::Euclidean);
  // Twenty identical vectors, so every score ties.
  for (std::uint64_t i = 0; i < 20; ++i) index.insert(500 + i, query);
  const auto hits = index.search_brute_force(query, 20);
  std::vector<std::uint64_t> expected;
  // Shards 0 to 3 each hold two ids (500 and 516, ..., 503 and 519), and shards 4 to 15 hold one
  // each (504 to 515).
  for (std::uint64_t shard = 0; shard < 16; ++shard)
    for (std::uint64_t i = shard; i < 20; i += 16) {
      expected.push_back(500 + i);
    }
  EXPECT_EQ(ids_of(hits), expected);
}

// Graph-path scores per metric, against the exact-scan score of the same pair.
TEST(Scores, GraphPathConvertsDistancesPerMetric) {
  const std::size_t d = 16, n = 400;
  const auto data = clustered_vectors(n, d, 4, 1.0, 31);
  for (DistanceMetric metric : {DistanceMetric::Cosine, DistanceMetric::Euclidean, DistanceMetric::DotProduct,
                                DistanceMetric::Hamming, DistanceMetric::Jaccard}) {
    SCOPED_TRACE(std::string(metric_name(metric)));
    HnswIndex index(d, metric);
    // Ids are three times the row number, so hit.id / 3 recovers the row for the exact comparison.
    for (std::size_t i = 0; i < n; ++i) index.insert(i * 3, row(data, d, i));
    const auto query = row(data, d, 11);
    const auto hits = index.search_with_quality(query, 15, SearchQuality::standard());
    ASSERT_EQ(hits.size(), 15u);
    for (std::size_t i = 0; i < hits.size(); ++i) {
      const float exact = HnswIndex::compute_distance(metric, query, row(data, d, hits[i].id / 3));
      switch (metric) {
        case DistanceMetric::Cosine:
          EXPECT_NEAR(hits[i].score, std::clamp(exact, 0.0f, 1.0f), 1e-6f);
          break;
        case DistanceMetric::Jaccard:
          EXPECT_NEAR(hits[i].score, exact, 1e-6f);
          break;
        // Euclidean, DotProduct and Hamming: the graph score must equal the exact score bit for
        // bit.
        default:  // -(-dot), the distance itself: the same bits
          EXPECT_EQ(hits[i].score, exact);
      }
      if (i > 0) {
        // Scores fall down the list when a higher score is closer and rise otherwise; the 1e-6
        // slack absorbs rounding on the first branch.
        if (higher_score_is_closer(metric)) {
          EXPECT_LE(hits[i].score, hits[i - 1].score + 1e-6f);
        } else {
          EXPECT_GE(hits[i].score, hits[i - 1].score);
        }
      }
    }
    // The query's own point; the bit views of Hamming and Jaccard have many exact ties.
    if (metric != DistanceMetric::Hamming && metric != DistanceMetric::Jaccard) {
      // Row 11 is inserted under id 33.
      EXPECT_EQ(hits[0].id, 33u);
    }
  }
}

TEST(ExactScan, OrdersByMetricDirection) {
  HnswIndex euclid(2, DistanceMetric::Euclidean), dot(2, DistanceMetric::DotProduct);
  const std::vector<std::vector<float>> points{{1, 0}, {3, 0}, {2, 0}};
  for (std::uint64_t i = 0; i < points.size(); ++i) {
    euclid.insert(i, points[i]);
    dot.insert(i, points[i]);
  }
  const std::vector<float> query{0, 0.5f};
  // Distances from the origin are 1, 3 and 2, giving the order 0, 2, 1.
  EXPECT_EQ(ids_of(euclid.search_brute_force(std::vector<float>{0, 0}, 3)), (std::vector<std::uint64_t>{0, 2, 1}));
  // Dot products with (1, 0) are 1, 3 and 2, so the top two are ids 1 and 2.
  EXPECT_EQ(ids_of(dot.search_brute_force(std::vector<float>{1, 0}, 2)), (std::vector<std::uint64_t>{1, 2}));
  // NaN scores go last.
  HnswIndex with_nan(2, DistanceMetric::DotProduct);
  with_nan.insert(1, std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 0});
  with_nan.insert(2, std::vector<float>{1, 0});
  // The NaN point ranks behind the point scoring 1.
  EXPECT_EQ(ids_of(with_nan.search_brute_force(std::vector<float>{1, 0}, 2)), (std::vector<std::uint64_t>{2, 1}));
}

TEST(IndexDeathTest, QueryOfTheWrongLengthStops) {
  HnswIndex index(3, DistanceMetric::Cosine);
  // A query shorter than the index dimension ends the process with this message, which
  // EXPECT_DEATH matches as a regular expression.
  EXPECT_DEATH(index.search_with_quality(std::vector<float>{1, 2}, 1, SearchQuality::standard()),
               "Query dimension mismatch: expected 3, got 2");
}

}  // namespace
}  // namespace corvane_core::hnsw
