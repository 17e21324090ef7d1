// Quantized copies of a vector, kept by collections in storage modes "sq8" and "binary":
// - `QuantizedVector`: one byte per value, scaled linearly between the vector's smallest
//   and largest value (NaN values ignored; a vector without spread is all 128s);
// - `BinaryQuantizedVector`: one bit per value, set when the value is at least 0.0
//   (-0.0 sets it, NaN does not); bit i is bit (i mod 8) of byte (i div 8), least
//   significant first.
// Both refuse an empty vector with `InvalidVector` "Cannot quantize empty vector".
// Plain values; safe to copy between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvane_core/error.h"

namespace corvane_core {

inline constexpr std::string_view kCannotQuantizeEmpty = "Cannot quantize empty vector";

struct QuantizedVector {
  std::vector<std::uint8_t> data;
  float min = 0.0f;
  float max = 0.0f;

  static Result<QuantizedVector> from_f32(std::span<const float> values);
};

struct BinaryQuantizedVector {
  std::vector<std::uint8_t> data;  // ceil(dimension / 8) bytes
  std::size_t dimension = 0;

  static Result<BinaryQuantizedVector> from_f32(std::span<const float> values);
};

}  // namespace corvane_core
