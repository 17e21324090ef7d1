/*
 * Compresses float vectors into bytes in two ways. The scalar form maps each value linearly onto
 * 0..255 between the vector's own minimum and maximum, which it stores for later use. The binary
 * form keeps one sign bit per value. Both reject an empty input.
 */
#include "corvane_core/quantization.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane_core {

Result<QuantizedVector> QuantizedVector::from_f32(std::span<const float> values) {
  if (values.empty()) return tl::unexpected(Error::invalid_vector(std::string(kCannotQuantizeEmpty)));
  QuantizedVector out;
  out.min = std::numeric_limits<float>::infinity();
  out.max = -std::numeric_limits<float>::infinity();
  for (float value : values) {
    out.min = std::fmin(out.min, value);  // fmin/fmax skip a NaN operand
    out.max = std::fmax(out.max, value);
  }
  out.data.resize(values.size());
  const float spread = out.max - out.min;
  // When all finite values are equal, every byte becomes the midpoint 128 and no scale is
  // computed.
  if (spread < std::numeric_limits<float>::epsilon()) {
    std::fill(out.data.begin(), out.data.end(), std::uint8_t{128});
    return out;
  }
  // Example: min -1 and max 1 give a scale of 127.5, so 0.0 maps to round(127.5) = 128 and 1.0
  // maps to 255.
  const float scale = 255.0f / spread;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float scaled = std::round((values[i] - out.min) * scale);
    // NaN (a NaN input, or infinity times a zero scale) has no byte; it becomes 0.
    out.data[i] = std::isnan(scaled) ? 0 : static_cast<std::uint8_t>(std::fmin(255.0f, std::fmax(0.0f, scaled)));
  }
  return out;
}

Result<BinaryQuantizedVector> BinaryQuantizedVector::from_f32(std::span<const float> values) {
  if (values.empty()) return tl::unexpected(Error::invalid_vector(std::string(kCannotQuantizeEmpty)));
  BinaryQuantizedVector out;
  out.dimension = values.size();
  // Bits are packed from the low bit up, so value i sets bit i%8 of byte i/8. Ten values take 2
  // bytes. Zero and positive values set their bit, while negatives and NaN (whose >= comparison is
  // false) leave it clear.
  out.data.assign((values.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] >= 0.0f) out.data[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return out;
}

}  // namespace corvane_core
