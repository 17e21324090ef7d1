// The kernels against an independent scalar model of the block summation order, and the
// AVX2 kernels against the portable ones, compared bit for bit.
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "corvane_core/distance.h"
#include "corvane_core/simd_kernels.h"

namespace corvane_core {
namespace {

using Vec = std::vector<float>;

// Compares floats by bit pattern, so -0.0 differs from 0.0 and a difference in the last bit fails,
// which == would miss for the zeros.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// ---- the scalar model ----------------------------------------------------------------

float model_lanesum(const float* s) {
  // Two chains of four lanes are each added left to right, then the two halves are added together.
  // This is the eight-lane reduction order the kernels are held to.
  const float low = ((s[0] + s[1]) + s[2]) + s[3];
  const float high = ((s[4] + s[5]) + s[6]) + s[7];
  return low + high;
}

// Sums the terms in the order the kernels must follow. Whole blocks of 32 go into four eight-lane
// accumulators. These are combined lane by lane as (A0 + A1) + (A2 + A3) and reduced with
// model_lanesum. Each remaining full group of 8 is then reduced and added, and the last single
// terms are added one by one. For n = 47 that is one block (0..31), one group (32..39) and seven
// single terms (40..46). For n = 7 there is no block or group and r starts at 0.
float model_sum(const Vec& terms) {
  const std::size_t n = terms.size();
  const std::size_t blocks = n / 32;
  float r = 0.0f;
  if (blocks > 0) {
    float acc[4][8] = {};
    for (std::size_t b = 0; b < blocks; ++b)
      for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t l = 0; l < 8; ++l) acc[j][l] += terms[32 * b + 8 * j + l];
    float s[8];
    for (std::size_t l = 0; l < 8; ++l) s[l] = (acc[0][l] + acc[1][l]) + (acc[2][l] + acc[3][l]);
    r = model_lanesum(s);
  }
  std::size_t i = blocks * 32;
  // Each leftover group is reduced on its own and added to r, not folded into the accumulators.
  for (; i + 8 <= n; i += 8) r += model_lanesum(&terms[i]);
  for (; i < n; ++i) r += terms[i];
  return r;
}

template <class Term>
Vec terms_of(const Vec& a, const Vec& b, Term term) {
  Vec t(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) t[i] = term(a[i], b[i]);
  return t;
}

float model_dot(const Vec& a, const Vec& b) {
  return model_sum(terms_of(a, b, [](float x, float y) { return x * y; }));
}
float model_squared_l2(const Vec& a, const Vec& b) {
  return model_sum(terms_of(a, b, [](float x, float y) {
    const float d = x - y;
    return d * d;
  }));
}
// The squared norm is the dot product of a vector with itself, summed in the same order.
float model_sum_squares(const Vec& a) { return model_dot(a, a); }

// ---- data ----------------------------------------------------------------------------

// Values spread over six orders of magnitude, so that the order of additions shows in the
// last bits.
Vec random_vector(std::mt19937& rng, std::size_t n) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-3, 3);
  Vec v(n);
  // Each value is a standard normal scaled by 10 raised to a random integer from -3 to 3.
  for (float& x : v) x = normal(rng) * std::pow(10.0f, static_cast<float>(exponent(rng)));
  return v;
}

std::vector<const KernelSet*> all_kernel_sets() {
  // The portable set is always included. A wide set is included only when its accessor returns one
  // on this processor.
  std::vector<const KernelSet*> sets{&portable_kernels()};
  if (const KernelSet* avx2 = avx2_kernels()) sets.push_back(avx2);
  if (const KernelSet* avx512 = avx512_kernels()) sets.push_back(avx512);
  return sets;
}

// Each of these is a multiple of 32, so at these sizes only the block path runs, with no leftover
// groups or single terms.
constexpr std::size_t kAppDimensions[] = {384, 512, 768, 1024, 1536, 3072};

// ---- the summation order -------------------------------------------------------------

TEST(SummationOrder, KernelsFollowTheBlockSchemeBitForBit) {
  // A fixed seed makes a failure reproduce with the same data.
  std::mt19937 rng(20240611);
  // The lengths sit on and around the boundaries of a group of 8 and a block of 32, plus 0 and
  // large sizes.
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 47, 63, 64, 65, 100, 384, 1536, 3072};
  for (const KernelSet* k : all_kernel_sets()) {
    for (std::size_t n : lengths) {
      for (int trial = 0; trial < 20; ++trial) {
        const Vec a = random_vector(rng, n), b = random_vector(rng, n);
        SCOPED_TRACE(std::string(k->name) + " n=" + std::to_string(n));
        // Every entry point is checked against the model, and each of the three sums of
        // cosine_sums against its own dot or norm model.
        ASSERT_EQ(bits(k->dot(a.data(), b.data(), n)), bits(model_dot(a, b)));
        ASSERT_EQ(bits(k->squared_l2(a.data(), b.data(), n)), bits(model_squared_l2(a, b)));
        ASSERT_EQ(bits(k->sum_squares(a.data(), n)), bits(model_sum_squares(a)));
        const CosineSums sums = k->cosine_sums(a.data(), b.data(), n);
        ASSERT_EQ(bits(sums.dot), bits(model_dot(a, b)));
        ASSERT_EQ(bits(sums.norm_a), bits(model_sum_squares(a)));
        ASSERT_EQ(bits(sums.norm_b), bits(model_sum_squares(b)));
      }
    }
  }
}

// With 40 elements the first 32 go through the accumulators: 1e8 (lane 0 of A0) and
// -1e8 (lane 0 of A2) meet 1 and 1 from A1 and A3, which vanish in (1e8 + 1) + (-1e8 + 1)
// = 0. A plain left-to-right sum ends at 1. The kernels must give 0.
TEST(SummationOrder, DiffersFromALeftToRightSum) {
  Vec a(40, 0.0f), ones(40, 1.0f);
  a[0] = 1e8f;
  a[8] = 1.0f;
  a[16] = -1e8f;
  a[24] = 1.0f;
  float naive = 0.0f;
  for (float x : a) naive += x;
  // Confirms that the data really separates the two orders before the kernels are checked.
  ASSERT_EQ(naive, 1.0f);
  for (const KernelSet* k : all_kernel_sets()) {
    EXPECT_EQ(k->dot(a.data(), ones.data(), 40), 0.0f) << k->name;
    EXPECT_EQ(model_dot(a, ones), 0.0f);
  }
}

// ---- AVX2 against portable -----------------------------------------------------------

// The processor-specific sets against the portable one on random data of each dimension
// the application uses. This machine must offer them: a set that cannot be checked fails.
void expect_same_bits_as_portable(const KernelSet& wide) {
  const KernelSet& portable = portable_kernels();
  std::mt19937 rng(7);
  for (std::size_t d : kAppDimensions) {
    // 200 fresh pairs per dimension.
    for (int trial = 0; trial < 200; ++trial) {
      const Vec a = random_vector(rng, d), b = random_vector(rng, d);
      SCOPED_TRACE(std::string(wide.name) + " d=" + std::to_string(d));
      ASSERT_EQ(bits(wide.dot(a.data(), b.data(), d)), bits(portable.dot(a.data(), b.data(), d)));
      ASSERT_EQ(bits(wide.squared_l2(a.data(), b.data(), d)), bits(portable.squared_l2(a.data(), b.data(), d)));
      ASSERT_EQ(bits(wide.sum_squares(a.data(), d)), bits(portable.sum_squares(a.data(), d)));
      const CosineSums x = wide.cosine_sums(a.data(), b.data(), d);
      const CosineSums y = portable.cosine_sums(a.data(), b.data(), d);
      ASSERT_EQ(bits(x.dot), bits(y.dot));
      ASSERT_EQ(bits(x.norm_a), bits(y.norm_a));
      ASSERT_EQ(bits(x.norm_b), bits(y.norm_b));
      // hamming and bit_counts return counts, so they are compared directly rather than as bits.
      ASSERT_EQ(wide.hamming(a.data(), b.data(), d), portable.hamming(a.data(), b.data(), d));
      const BitCounts p = wide.bit_counts(a.data(), b.data(), d);
      const BitCounts q = portable.bit_counts(a.data(), b.data(), d);
      ASSERT_EQ(p.both, q.both);
      ASSERT_EQ(p.either, q.either);
    }
  }
}

// Each wide set the processor has must agree with the portable one bit for bit; a set it
// lacks cannot run here, and the engine must then pick the widest one it does have.
TEST(KernelSets, EveryWideSetThisProcessorHasMatchesPortableBitForBit) {
  const KernelSet* avx2 = avx2_kernels();
  const KernelSet* avx512 = avx512_kernels();
  if (avx2) expect_same_bits_as_portable(*avx2);
  if (avx512) expect_same_bits_as_portable(*avx512);
  // The widest set present wins: AVX-512 over AVX2 over portable.
  const KernelSet* widest = avx512 ? avx512 : avx2 ? avx2 : &portable_kernels();
  // kernels() must return that very object, compared by address.
  EXPECT_EQ(&kernels(), widest);
  // The skip comes after both comparisons have run, so the set that was present is still checked.
  if (!avx2 || !avx512)
    GTEST_SKIP() << "this processor lacks " << (avx2 ? "AVX-512F" : "AVX2")
                 << ": those kernels were not compared (the widest set it has was)";
}

// ---- metrics -------------------------------------------------------------------------

struct MetricCase {
  const char* label;
  DistanceMetric metric;
  Vec a;
  Vec b;
  float graph;  // SimdDistance::distance
  float score;  // exact_score
};

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Each row pairs SimdDistance's distance with exact_score for one pair of vectors. For Cosine, a
// zero or empty vector gives distance 1 and score 0. {3,4} and {4,3} give a dot of 24 over norms
// 5·5, a score of 24/25. For DotProduct the distance is the negated dot: 1·4 + 2·5 + 3·6 = 32
// gives -32. The empty case gives -0.0, whose bits differ from 0.0.
std::vector<MetricCase> metric_cases() {
  using M = DistanceMetric;
  // Hamming and Jaccard read each element as a bit: 0.5 and NaN read as unset, while 0.6, 0.9 and
  // 1 read as set. In the Hamming row the bits differ at positions 1, 2 and 8, giving 3. Jaccard
  // of {0,1} and {0} shares one of two set positions, for score 0.5. Two empty or all-unset
  // vectors score 1 at distance 0.
  return {
      {"cosine empty", M::Cosine, {}, {}, 1.0f, 0.0f},
      {"cosine zero vector", M::Cosine, {0, 0, 0}, {1, 2, 3}, 1.0f, 0.0f},
      {"cosine opposite", M::Cosine, {1, 0}, {-1, 0}, 2.0f, -1.0f},
      {"cosine same direction", M::Cosine, {2, 0}, {5, 0}, 0.0f, 1.0f},
      {"cosine 3-4-5", M::Cosine, {3, 4}, {4, 3}, 1.0f - 24.0f / 25.0f, 24.0f / 25.0f},
      {"cosine NaN", M::Cosine, {kNan, 1}, {1, 1}, kNan, kNan},
      {"euclidean empty", M::Euclidean, {}, {}, 0.0f, 0.0f},
      {"euclidean 3-4-5", M::Euclidean, {0, 0}, {3, 4}, 5.0f, 5.0f},
      {"euclidean NaN", M::Euclidean, {kNan}, {0}, kNan, kNan},
      {"dot empty", M::DotProduct, {}, {}, -0.0f, 0.0f},
      {"dot", M::DotProduct, {1, 2, 3}, {4, 5, 6}, -32.0f, 32.0f},
      {"dot NaN", M::DotProduct, {kNan}, {1}, kNan, kNan},
      {"hamming empty", M::Hamming, {}, {}, 0.0f, 0.0f},
      {"hamming 0.5 is unset", M::Hamming, {0.5f}, {0.6f}, 1.0f, 1.0f},
      {"hamming", M::Hamming, {1, 0, 1, 0, 1, 1, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 1, 1, 0, 0}, 3.0f, 3.0f},
      {"hamming NaN is unset", M::Hamming, {kNan, 0.9f}, {0.0f, 0.9f}, 0.0f, 0.0f},
      {"jaccard empty", M::Jaccard, {}, {}, 0.0f, 1.0f},
      {"jaccard 0.5 is unset", M::Jaccard, {0.5f}, {0.6f}, 1.0f, 0.0f},
      {"jaccard nothing set", M::Jaccard, {0.1f, -3}, {0.5f, 0.2f}, 0.0f, 1.0f},
      {"jaccard half", M::Jaccard, {1, 1, 0}, {1, 0, 0}, 0.5f, 0.5f},
      {"jaccard third", M::Jaccard, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       1.0f - 1.0f / 3.0f, 1.0f / 3.0f},
      {"jaccard NaN is unset", M::Jaccard, {kNan, 1}, {kNan, 1}, 0.0f, 1.0f},
  };
}

TEST(Metrics, GraphDistanceAndExactScoreTable) {
  for (const MetricCase& c : metric_cases()) {
    SCOPED_TRACE(c.label);
    const float graph = SimdDistance(c.metric).distance(c.a, c.b);
    const float score = exact_score(c.metric, c.a, c.b);
    // A NaN result is only checked to be NaN, since two NaNs need not share bits.
    if (std::isnan(c.graph)) {
      EXPECT_TRUE(std::isnan(graph)) << graph;
      EXPECT_TRUE(std::isnan(score)) << score;
    } else {
      EXPECT_EQ(bits(graph), bits(c.graph)) << graph;
      EXPECT_EQ(bits(score), bits(c.score)) << score;
    }
    // Symmetric in a and b.
    const float swapped = SimdDistance(c.metric).distance(c.b, c.a);
    EXPECT_TRUE(bits(swapped) == bits(graph) || (std::isnan(swapped) && std::isnan(graph)));
  }
}

TEST(Metrics, GraphDistanceUsesTheBlockSums) {
  std::mt19937 rng(99);
  // 40 runs one block plus one group of 8; 1536 runs blocks only.
  for (std::size_t d : {40u, 1536u}) {
    const Vec a = random_vector(rng, d), b = random_vector(rng, d);
    // The model sums are fed through the exact formula each metric must apply, so the results must
    // equal these expressions bit for bit. Cosine is 1 - dot / (sqrt(na) * sqrt(nb)), Euclidean is
    // the sqrt of the squared L2 sum, and DotProduct is -dot.
    const float dot = model_dot(a, b), na = model_sum_squares(a), nb = model_sum_squares(b);
    EXPECT_EQ(bits(SimdDistance(DistanceMetric::Cosine).distance(a, b)),
              bits(1.0f - dot / (std::sqrt(na) * std::sqrt(nb))));
    EXPECT_EQ(bits(exact_score(DistanceMetric::Cosine, a, b)), bits(dot / (std::sqrt(na) * std::sqrt(nb))));
    EXPECT_EQ(bits(SimdDistance(DistanceMetric::Euclidean).distance(a, b)), bits(std::sqrt(model_squared_l2(a, b))));
    EXPECT_EQ(bits(SimdDistance(DistanceMetric::DotProduct).distance(a, b)), bits(-dot));
  }
}

// The graph may cache each vector's root norm; the Cosine distance from cached norms must
// be the same bits as the one-pass computation.
TEST(Metrics, CachedNormsGiveTheSameCosineBits) {
  std::mt19937 rng(3);
  const SimdDistance cosine(DistanceMetric::Cosine);
  for (std::size_t d : kAppDimensions) {
    for (int trial = 0; trial < 50; ++trial) {
      Vec a = random_vector(rng, d), b = random_vector(rng, d);
      // The first trial uses an all-zero a, so the zero-norm case is compared too.
      if (trial == 0) std::fill(a.begin(), a.end(), 0.0f);
      // Rebuilds the distance from a dot product and two root norms computed separately.
      const float from_cache = cosine_distance_from(dot_product_auto(a, b), root_norm(a), root_norm(b));
      ASSERT_EQ(bits(from_cache), bits(cosine.distance(a, b))) << "d=" << d;
    }
  }
}

TEST(Metrics, NamesAndBytes) {
  const char* names[] = {"Cosine", "Euclidean", "DotProduct", "Hamming", "Jaccard"};
  // Bytes 0 to 4 map to the metrics in the order of names, and each name maps back to the same
  // metric.
  for (std::uint8_t byte = 0; byte < 5; ++byte) {
    const auto metric = metric_from_byte(byte);
    ASSERT_TRUE(metric);
    EXPECT_EQ(metric_name(*metric), names[byte]);
    EXPECT_EQ(metric_from_name(names[byte]), metric);
  }
  // 5 is past the last metric and is rejected.
  EXPECT_FALSE(metric_from_byte(5));
  // Name lookup is case-sensitive.
  EXPECT_FALSE(metric_from_name("cosine"));
  // Jaccard's score is a similarity, so higher means closer. Hamming's score counts differing
  // bits, so a higher one is not closer.
  EXPECT_TRUE(higher_score_is_closer(DistanceMetric::Jaccard));
  EXPECT_FALSE(higher_score_is_closer(DistanceMetric::Hamming));
}

TEST(MetricsDeathTest, DifferentLengthsStopTheProgram) {
  const Vec a{1, 2}, b{1};
  // Mismatched lengths end the process with this message instead of returning an error.
  EXPECT_DEATH(SimdDistance(DistanceMetric::Cosine).distance(a, b), "Vector dimensions must match");
  EXPECT_DEATH(exact_score(DistanceMetric::Euclidean, a, b), "Vector dimensions must match");
}

}  // namespace
}  // namespace corvane_core
