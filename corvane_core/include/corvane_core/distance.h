// The five distance metrics of the engine, each in two forms:
// - the graph distance (`SimdDistance::distance`), lower = closer for every metric, used
//   by every comparison the HNSW graph makes;
// - the exact-scan score (`exact_score`), a similarity for Cosine, DotProduct and Jaccard
//   (higher first) and a distance for Euclidean and Hamming (lower first).
// Every float sum follows one fixed block order (see simd_kernels.h), so a pair of vectors
// gives the same bits on every processor and through every kernel.
// Both inputs must have the same length; anything else is a programming error that stops
// the program with "Vector dimensions must match". Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvane_core {

enum class DistanceMetric : std::uint8_t {
  Cosine = 0,
  Euclidean = 1,
  DotProduct = 2,
  Hamming = 3,
  Jaccard = 4,
};

// "Cosine", "Euclidean", "DotProduct", "Hamming", "Jaccard".
std::string_view metric_name(DistanceMetric metric);
std::optional<DistanceMetric> metric_from_name(std::string_view name);
std::optional<DistanceMetric> metric_from_byte(std::uint8_t byte);

// Whether a higher exact-scan score is closer (Cosine, DotProduct, Jaccard).
bool higher_score_is_closer(DistanceMetric metric);

// The graph's distance engine: its whole state is the metric.
class SimdDistance {
 public:
  explicit SimdDistance(DistanceMetric metric) : metric_(metric) {}
  DistanceMetric metric() const { return metric_; }
  float distance(std::span<const float> a, std::span<const float> b) const;

 private:
  DistanceMetric metric_;
};

// The exact-scan score of `metric` for a and b (not clamped).
float exact_score(DistanceMetric metric, std::span<const float> a, std::span<const float> b);

// sqrt(|v|^2) with |v|^2 summed in the block order: what the Cosine metric divides by.
// Cached per vector, it gives the same bits as recomputing it.
float root_norm(std::span<const float> v);

// The Cosine graph distance from the dot product and both vectors' `root_norm`s:
// 1 - dot / (root_a * root_b), exactly 1.0 when either norm is zero. Bit-identical to
// `SimdDistance(Cosine).distance`.
inline float cosine_distance_from(float dot, float root_a, float root_b) {
  if (root_a == 0.0f || root_b == 0.0f) return 1.0f;
  return 1.0f - dot / (root_a * root_b);
}

// Stops the program: two vectors of different lengths reached a kernel.
[[noreturn]] void dimensions_must_match();

}  // namespace corvane_core
