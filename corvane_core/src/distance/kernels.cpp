/*
 * Picks one kernel set for the process and runs every public distance through it. avx512_kernels
 * and avx2_kernels each return a set only when the processor reports the feature at run time, and
 * never do on builds other than x86-64. kernels() makes the choice on its first call and keeps it.
 * Each distance function first checks that both spans have the same length, then passes raw
 * pointers and that length to the chosen set.
 */
#include <cmath>

#include "corvane_core/distance.h"
#include "corvane_core/simd_kernels.h"
#include "distance/kernel_sets.h"

namespace corvane_core {

namespace {

const KernelSet& choose_kernels() {
  // The widest available set wins: AVX-512F first, then AVX2, then the portable baseline.
  if (const KernelSet* avx512 = avx512_kernels()) return *avx512;
  if (const KernelSet* avx2 = avx2_kernels()) return *avx2;
  return detail::kPortableKernels;
}

void require_equal(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) dimensions_must_match();
}

}  // namespace

const KernelSet& portable_kernels() { return detail::kPortableKernels; }

const KernelSet* avx2_kernels() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return &detail::kAvx2Kernels;
#endif
  return nullptr;
}

const KernelSet* avx512_kernels() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) return &detail::kAvx512Kernels;
#endif
  return nullptr;
}

const KernelSet& kernels() {
  // A function-local static is initialised once, and C++ makes that first call thread-safe, so the
  // processor is queried only once.
  static const KernelSet& chosen = choose_kernels();
  return chosen;
}

float dot_product_auto(std::span<const float> a, std::span<const float> b) {
  require_equal(a, b);
  return kernels().dot(a.data(), b.data(), a.size());
}

float squared_l2_auto(std::span<const float> a, std::span<const float> b) {
  require_equal(a, b);
  return kernels().squared_l2(a.data(), b.data(), a.size());
}

float cosine_similarity_auto(std::span<const float> a, std::span<const float> b) {
  require_equal(a, b);
  const CosineSums sums = kernels().cosine_sums(a.data(), b.data(), a.size());
  // An all-zero vector has no direction, so 0 is returned instead of dividing by zero. The sums
  // are square-rooted here, so for a = b = (3, 4): 25 / (5 * 5) = 1.
  if (sums.norm_a == 0.0f || sums.norm_b == 0.0f) return 0.0f;
  return sums.dot / (std::sqrt(sums.norm_a) * std::sqrt(sums.norm_b));
}

float cosine_similarity_simd(std::span<const float> a, std::span<const float> b) {
  return cosine_similarity_auto(a, b);
}

float hamming_distance_simd(std::span<const float> a, std::span<const float> b) {
  require_equal(a, b);
  return static_cast<float>(kernels().hamming(a.data(), b.data(), a.size()));
}

float jaccard_similarity_simd(std::span<const float> a, std::span<const float> b) {
  require_equal(a, b);
  const BitCounts counts = kernels().bit_counts(a.data(), b.data(), a.size());
  // When no position counts in either vector, the two are treated as identical (1) instead of
  // dividing by zero.
  if (counts.either == 0) return 1.0f;
  return static_cast<float>(counts.both) / static_cast<float>(counts.either);
}

}  // namespace corvane_core
