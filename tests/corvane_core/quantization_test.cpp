/*
 * Checks the 8-bit scalar and the 1-bit quantizers on hand-worked inputs, and that both refuse an
 * empty vector. A scalar byte is (value - min) / (max - min) × 255, rounded: 1.0 in [-2, 2] gives
 * 191.25, stored as 191, and 0.5 in [0, 1] gives 127.5, stored as 128.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane_core/quantization.h"

namespace corvane_core {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ScalarQuantization, ScalesBetweenMinAndMax) {
  struct Case {
    std::vector<float> values;
    std::vector<std::uint8_t> bytes;
    float min, max;
  };
  // A vector with no spread maps every value to 128. With only NaN, min and max keep their
  // starting infinities and fall into that same case.
  const Case cases[] = {
      {{1.0f, 1.0f, 1.0f}, {128, 128, 128}, 1.0f, 1.0f},
      {{0.0f, 0.5f, 1.0f}, {0, 128, 255}, 0.0f, 1.0f},
      {{-2.0f, 2.0f, 0.0f, 1.0f}, {0, 255, 128, 191}, -2.0f, 2.0f},
      // A spread below 2^-23 counts as none.
      {{0.5f, 0.50000006f}, {128, 128}, 0.5f, 0.50000006f},
      // NaN is ignored for min and max and has no byte of its own.
      {{kNaN, 0.0f, 1.0f}, {0, 0, 255}, 0.0f, 1.0f},
      {{kNaN, kNaN}, {128, 128}, kInf, -kInf},
  };
  for (const Case& c : cases) {
    auto q = QuantizedVector::from_f32(c.values);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->data, c.bytes);
    EXPECT_EQ(q->min, c.min);
    EXPECT_EQ(q->max, c.max);
  }
}

TEST(BinaryQuantization, SetsABitForEveryValueAtLeastZero) {
  auto q = BinaryQuantizedVector::from_f32(
      std::vector<float>{0.5f, -0.5f, 0.0f, -0.0f, kNaN, 2.0f, -1.0f, 3.0f, -2.0f});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->dimension, 9u);
  // 0xAD has bits 0, 2, 3, 5 and 7 set, for 0.5, 0.0, -0.0, 2.0 and 3.0, with the first value in
  // the lowest bit. -0.0 counts as at least zero and NaN does not, and the ninth value, -2.0,
  // leaves the second byte zero.
  EXPECT_EQ(q->data, (std::vector<std::uint8_t>{0xAD, 0x00}));
  EXPECT_EQ(BinaryQuantizedVector::from_f32(std::vector<float>(16, 1.0f))->data,
            (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST(Quantization, RefusesAnEmptyVector) {
  auto sq8 = QuantizedVector::from_f32({});
  ASSERT_FALSE(sq8);
  EXPECT_EQ(sq8.error().message(), "[CORVA-005] Invalid vector: Cannot quantize empty vector");
  auto binary = BinaryQuantizedVector::from_f32({});
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().kind(), error::ErrorKind::InvalidVector);
}

}  // namespace
}  // namespace corvane_core
