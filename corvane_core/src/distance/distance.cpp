/*
 * Maps distance metrics to and from their names and byte codes and computes two kinds of value for
 * a pair of vectors. SimdDistance::distance gives a value where smaller means closer, built from
 * the shared kernel sums; exact_score gives each metric's natural value, whose direction
 * higher_score_is_closer reports. Vectors of different lengths abort the process in
 * SimdDistance::distance.
 */
#include "corvane_core/distance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "corvane_core/simd_kernels.h"

namespace corvane_core {

namespace {

// The enum value is the index: metric_name, metric_from_name and metric_from_byte all rely on this
// order.
constexpr std::string_view kNames[] = {"Cosine", "Euclidean", "DotProduct", "Hamming", "Jaccard"};

}  // namespace

std::string_view metric_name(DistanceMetric metric) { return kNames[static_cast<std::size_t>(metric)]; }

std::optional<DistanceMetric> metric_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) return static_cast<DistanceMetric>(i);
  }
  return std::nullopt;
}

std::optional<DistanceMetric> metric_from_byte(std::uint8_t byte) {
  // Only bytes 0 to 4 map to a metric; metric_names in the collection types stops at the first
  // refused byte.
  if (byte >= std::size(kNames)) return std::nullopt;
  return static_cast<DistanceMetric>(byte);
}

bool higher_score_is_closer(DistanceMetric metric) {
  // These three are similarities, so a larger score is nearer; Euclidean and Hamming are
  // distances.
  return metric == DistanceMetric::Cosine || metric == DistanceMetric::DotProduct ||
         metric == DistanceMetric::Jaccard;
}

void dimensions_must_match() {
  std::fputs("Vector dimensions must match\n", stderr);
  std::abort();
}

float root_norm(std::span<const float> v) { return std::sqrt(kernels().sum_squares(v.data(), v.size())); }

float SimdDistance::distance(std::span<const float> a, std::span<const float> b) const {
  if (a.size() != b.size()) dimensions_must_match();
  const KernelSet& k = kernels();
  const std::size_t n = a.size();
  switch (metric_) {
    case DistanceMetric::Cosine: {
      const CosineSums sums = k.cosine_sums(a.data(), b.data(), n);
      // A zero vector has no direction; the distance is 1, as for orthogonal vectors, instead of
      // dividing by zero.
      if (sums.norm_a == 0.0f || sums.norm_b == 0.0f) return 1.0f;
      return 1.0f - sums.dot / (std::sqrt(sums.norm_a) * std::sqrt(sums.norm_b));
    }
    case DistanceMetric::Euclidean:
      return std::sqrt(k.squared_l2(a.data(), b.data(), n));
    case DistanceMetric::DotProduct:
      // Negated so that a larger dot product gives a smaller distance.
      return -k.dot(a.data(), b.data(), n);
    case DistanceMetric::Hamming:
      // Counts elements on opposite sides of 0.5: a = {0.9, 0.1} and b = {0.2, 0.1} give 1.
      return static_cast<float>(k.hamming(a.data(), b.data(), n));
    case DistanceMetric::Jaccard: {
      const BitCounts counts = k.bit_counts(a.data(), b.data(), n);
      // When no element of either vector is above 0.5, both count as identical.
      if (counts.either == 0) return 0.0f;
      return 1.0f - static_cast<float>(counts.both) / static_cast<float>(counts.either);
    }
  }
  return 0.0f;
}

float exact_score(DistanceMetric metric, std::span<const float> a, std::span<const float> b) {
  switch (metric) {
    case DistanceMetric::Cosine:
      return cosine_similarity_auto(a, b);
    case DistanceMetric::Euclidean:
      return std::sqrt(squared_l2_auto(a, b));
    case DistanceMetric::DotProduct:
      return dot_product_auto(a, b);
    case DistanceMetric::Hamming:
      return hamming_distance_simd(a, b);
    case DistanceMetric::Jaccard:
      return jaccard_similarity_simd(a, b);
  }
  return 0.0f;
}

}  // namespace corvane_core
