// The distance kernels over f32 vectors.
//
// Summation order (every float sum: dot product, squared norms, squared differences).
// Each term is a product rounded to f32, never fused with the addition:
//   1. B = n / 32 blocks of 32 elements feed four 8-lane accumulators A0..A3: lane l of Aj
//      gains the term of element 32b + 8j + l;
//   2. S = (A0 + A1) + (A2 + A3), lane by lane;
//   3. r = lanesum(S), where lanesum(s) = (((s0+s1)+s2)+s3) + (((s4+s5)+s6)+s7); r = 0
//      when B = 0;
//   4. every further full 8-element block adds lanesum(its 8 terms) to r;
//   5. the last (at most 7) terms are added to r one at a time, in index order.
// The portable, AVX2 and AVX-512 kernels follow it exactly and give identical bits;
// `kernels()` picks the widest set the processor has, once.
//
// Bit view (Hamming, Jaccard): a component is set when it is strictly greater than 0.5
// (NaN is unset). All functions are stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane_core {

struct CosineSums {
  float dot;
  float norm_a;  // |a|^2
  float norm_b;  // |b|^2
};

struct BitCounts {
  std::uint32_t both;    // set in a and in b
  std::uint32_t either;  // set in a or in b
};

// One implementation of the summation scheme. Pointers must cover n elements.
struct KernelSet {
  const char* name;
  float (*dot)(const float* a, const float* b, std::size_t n);
  float (*squared_l2)(const float* a, const float* b, std::size_t n);
  float (*sum_squares)(const float* a, std::size_t n);
  CosineSums (*cosine_sums)(const float* a, const float* b, std::size_t n);
  std::uint32_t (*hamming)(const float* a, const float* b, std::size_t n);
  BitCounts (*bit_counts)(const float* a, const float* b, std::size_t n);
};

// Plain 128-bit lane code that every x86-64 processor runs.
const KernelSet& portable_kernels();
// 256-bit code; null when this processor has no AVX2.
const KernelSet* avx2_kernels();
// 512-bit code (two 8-lane accumulators per register); null without AVX-512F.
const KernelSet* avx512_kernels();
// The set used by the engine: AVX-512, else AVX2, else portable.
const KernelSet& kernels();

// The kernels by their engine names (equal lengths required).
float dot_product_auto(std::span<const float> a, std::span<const float> b);
float squared_l2_auto(std::span<const float> a, std::span<const float> b);
// cos = dot / (sqrt(|a|^2) * sqrt(|b|^2)); 0.0 when either norm is zero.
float cosine_similarity_auto(std::span<const float> a, std::span<const float> b);
// The same value; historically the short-vector path of `cosine_similarity_auto`.
float cosine_similarity_simd(std::span<const float> a, std::span<const float> b);
float hamming_distance_simd(std::span<const float> a, std::span<const float> b);
// both / either in f32; 1.0 when no component is set in either vector.
float jaccard_similarity_simd(std::span<const float> a, std::span<const float> b);

}  // namespace corvane_core
