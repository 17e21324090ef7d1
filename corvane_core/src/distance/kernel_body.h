// The kernel bodies, compiled once per instruction set: each including source file gets
// its own copies (anonymous namespace) built with its own target flags.
//
// An 8-lane group is one GCC vector of 8 floats: a single 256-bit register with AVX2, two
// 128-bit halves otherwise. Lane identity is kept either way, and every lane sum is taken
// in the fixed scalar order, so both builds give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvane_core/simd_kernels.h"

namespace corvane_core {
namespace {

typedef float Lanes __attribute__((vector_size(32)));
typedef std::int32_t LaneMask __attribute__((vector_size(32)));

template <class V>
[[gnu::always_inline]] inline V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline Lanes load8(const float* p) { return load<Lanes>(p); }

[[gnu::always_inline]] inline float lanesum(Lanes s) {
  const float low = ((s[0] + s[1]) + s[2]) + s[3];
  const float high = ((s[4] + s[5]) + s[6]) + s[7];
  return low + high;
}

#if defined(__AVX512F__)
// With 512-bit registers one vector holds two neighbouring 8-lane accumulators: Aj in
// lanes 0..7 and Aj+1 in lanes 8..15 (elements 32b + 8j .. 32b + 8j + 15).
typedef float Wide __attribute__((vector_size(64)));

[[gnu::always_inline]] inline Lanes low_half(Wide w) {
  return __builtin_shufflevector(w, w, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline Lanes high_half(Wide w) {
  return __builtin_shufflevector(w, w, 8, 9, 10, 11, 12, 13, 14, 15);
}
// S = (A0 + A1) + (A2 + A3) from the two wide accumulators.
[[gnu::always_inline]] inline Lanes combine(Wide a01, Wide a23) {
  return (low_half(a01) + high_half(a01)) + (low_half(a23) + high_half(a23));
}
#endif

// The accumulated part of one sum (steps 1 to 3 of the block order) over the first
// `blocked` elements; `terms(V{}, i)` gives the terms of elements i.. as a vector V.
template <class Terms>
[[gnu::always_inline]] inline float accumulate_blocks(std::size_t blocked, Terms terms) {
#if defined(__AVX512F__)
  Wide a01{}, a23{};
  for (std::size_t i = 0; i < blocked; i += 32) {
    a01 += terms(Wide{}, i);
    a23 += terms(Wide{}, i + 16);
  }
  return lanesum(combine(a01, a23));
#else
  Lanes a0{}, a1{}, a2{}, a3{};
  for (std::size_t i = 0; i < blocked; i += 32) {
    a0 += terms(Lanes{}, i);
    a1 += terms(Lanes{}, i + 8);
    a2 += terms(Lanes{}, i + 16);
    a3 += terms(Lanes{}, i + 24);
  }
  return lanesum((a0 + a1) + (a2 + a3));
#endif
}

// One sum in the block order; `terms(V{}, i)` gives the terms of elements i.. as a vector
// V (8 or 16 lanes) and `term1(i)` the term of element i.
template <class Terms, class Term1>
[[gnu::always_inline]] inline float block_sum(std::size_t n, Terms terms, Term1 term1) {
  const std::size_t blocked = n / 32 * 32;
  float r = 0.0f;
  if (blocked > 0) r = accumulate_blocks(blocked, terms);
  std::size_t i = blocked;
  for (; i + 8 <= n; i += 8) r += lanesum(terms(Lanes{}, i));
  for (; i < n; ++i) r += term1(i);
  return r;
}

float kernel_dot(const float* a, const float* b, std::size_t n) {
  return block_sum(
      n,
      [=](auto tag, std::size_t i) {
        using V = decltype(tag);
        return load<V>(a + i) * load<V>(b + i);
      },
      [=](std::size_t i) { return a[i] * b[i]; });
}

float kernel_squared_l2(const float* a, const float* b, std::size_t n) {
  return block_sum(
      n,
      [=](auto tag, std::size_t i) {
        using V = decltype(tag);
        const V d = load<V>(a + i) - load<V>(b + i);
        return d * d;
      },
      [=](std::size_t i) {
        const float d = a[i] - b[i];
        return d * d;
      });
}

float kernel_sum_squares(const float* a, std::size_t n) {
  return block_sum(
      n,
      [=](auto tag, std::size_t i) {
        using V = decltype(tag);
        const V v = load<V>(a + i);
        return v * v;
      },
      [=](std::size_t i) { return a[i] * a[i]; });
}

// The three Cosine sums in one pass, each in the block order on its own.
CosineSums kernel_cosine_sums(const float* a, const float* b, std::size_t n) {
  const std::size_t blocked = n / 32 * 32;
  float dot = 0.0f, na = 0.0f, nb = 0.0f;
  if (blocked > 0) {
#if defined(__AVX512F__)
    Wide d01{}, d23{}, x01{}, x23{}, y01{}, y23{};
    for (std::size_t i = 0; i < blocked; i += 32) {
      const Wide a01 = load<Wide>(a + i), a23 = load<Wide>(a + i + 16);
      const Wide b01 = load<Wide>(b + i), b23 = load<Wide>(b + i + 16);
      d01 += a01 * b01;
      d23 += a23 * b23;
      x01 += a01 * a01;
      x23 += a23 * a23;
      y01 += b01 * b01;
      y23 += b23 * b23;
    }
    dot = lanesum(combine(d01, d23));
    na = lanesum(combine(x01, x23));
    nb = lanesum(combine(y01, y23));
#else
    Lanes d0{}, d1{}, d2{}, d3{}, x0{}, x1{}, x2{}, x3{}, y0{}, y1{}, y2{}, y3{};
    for (std::size_t i = 0; i < blocked; i += 32) {
      const Lanes a0 = load8(a + i), a1 = load8(a + i + 8), a2 = load8(a + i + 16), a3 = load8(a + i + 24);
      const Lanes b0 = load8(b + i), b1 = load8(b + i + 8), b2 = load8(b + i + 16), b3 = load8(b + i + 24);
      d0 += a0 * b0;
      d1 += a1 * b1;
      d2 += a2 * b2;
      d3 += a3 * b3;
      x0 += a0 * a0;
      x1 += a1 * a1;
      x2 += a2 * a2;
      x3 += a3 * a3;
      y0 += b0 * b0;
      y1 += b1 * b1;
      y2 += b2 * b2;
      y3 += b3 * b3;
    }
    dot = lanesum((d0 + d1) + (d2 + d3));
    na = lanesum((x0 + x1) + (x2 + x3));
    nb = lanesum((y0 + y1) + (y2 + y3));
#endif
  }
  std::size_t i = blocked;
  for (; i + 8 <= n; i += 8) {
    const Lanes va = load8(a + i), vb = load8(b + i);
    dot += lanesum(va * vb);
    na += lanesum(va * va);
    nb += lanesum(vb * vb);
  }
  for (; i < n; ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return {dot, na, nb};
}

[[gnu::always_inline]] inline std::uint32_t mask_count(LaneMask counts) {
  std::uint32_t total = 0;
  for (int l = 0; l < 8; ++l) total += static_cast<std::uint32_t>(counts[l]);
  return total;
}

// Bit counts are exact integers: their grouping cannot change the result.
std::uint32_t kernel_hamming(const float* a, const float* b, std::size_t n) {
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  LaneMask differ{};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) differ -= (load8(a + i) > half) ^ (load8(b + i) > half);
  std::uint32_t total = mask_count(differ);
  for (; i < n; ++i) total += (a[i] > 0.5f) != (b[i] > 0.5f);
  return total;
}

BitCounts kernel_bit_counts(const float* a, const float* b, std::size_t n) {
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  LaneMask both{}, either{};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const LaneMask sa = load8(a + i) > half, sb = load8(b + i) > half;
    both -= sa & sb;
    either -= sa | sb;
  }
  BitCounts counts{mask_count(both), mask_count(either)};
  for (; i < n; ++i) {
    const bool sa = a[i] > 0.5f, sb = b[i] > 0.5f;
    counts.both += sa && sb;
    counts.either += sa || sb;
  }
  return counts;
}

}  // namespace
}  // namespace corvane_core
