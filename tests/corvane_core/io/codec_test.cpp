/*
 * Checks the byte codec. ByteWriter appends little-endian integers, floats and arrays of them to a
 * growing buffer, which is handed out by take() or bytes(). ByteReader reads those values back in
 * the same order from a span and advances a position as it goes. The tests pin the exact byte
 * layout and the bit-exact float round trip. They also pin how the reader fails: short input,
 * counts larger than the remaining bytes, and views or skips past the end are errors. A CRC-32
 * helper is checked against the usual check string as well.
 */
#include "corvane_core/io/codec.h"

#include <cmath>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace corvane_core::io {
namespace {

// One record with every writer call in a fixed order; the tests below rely on that order to decode
// it, and on its 33-byte size.
std::vector<std::uint8_t> sample_record() {
  ByteWriter writer;
  writer.put_u8(0x01);
  writer.put_u32(0x04030201u);
  writer.put_u64(0x0807060504030201ull);
  writer.put_f32(1.0f);
  const float values[] = {-2.0f, 0.5f};
  writer.put_f32s(values);
  const std::uint32_t ids[] = {7, 0xFFFFFFFFu};
  writer.put_u32s(ids);
  return writer.take();
}

TEST(ByteCodec, WritesLittleEndianBytes) {
  // Each multi-byte value is written lowest byte first; 1.0f is the IEEE 754 pattern 0x3F800000
  // stored as 00 00 80 3F.
  const std::vector<std::uint8_t> expected = {
      0x01,                                            // u8
      0x01, 0x02, 0x03, 0x04,                          // u32
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // u64
      0x00, 0x00, 0x80, 0x3F,                          // 1.0f
      0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F,  // -2.0f, 0.5f
      0x07, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // 7, 2^32 - 1
  };
  EXPECT_EQ(sample_record(), expected);
}

TEST(ByteCodec, ReadsBackWhatItWrote) {
  const auto bytes = sample_record();
  ByteReader reader(bytes);
  EXPECT_EQ(*reader.get_u8(), 0x01);
  EXPECT_EQ(*reader.get_u32(), 0x04030201u);
  EXPECT_EQ(*reader.get_u64(), 0x0807060504030201ull);
  EXPECT_EQ(*reader.get_f32(), 1.0f);
  float values[2];
  ASSERT_TRUE(reader.get_f32s(values));
  EXPECT_EQ(values[0], -2.0f);
  EXPECT_EQ(values[1], 0.5f);
  std::uint32_t ids[2];
  ASSERT_TRUE(reader.get_u32s(ids));
  EXPECT_EQ(ids[1], 0xFFFFFFFFu);
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteCodec, FloatBitsSurviveIncludingNanPayloadAndNegativeZero) {
  ByteWriter writer;
  // A quiet NaN with a payload in its low bits: a round trip through float arithmetic or a
  // canonicalising conversion could lose it, so the reader and writer must copy the bits
  // unchanged.
  const float quiet_nan = std::bit_cast<float>(0x7FC01234u);
  writer.put_f32(-0.0f);
  writer.put_f32(quiet_nan);
  ByteReader reader(writer.bytes());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*reader.get_f32()), 0x80000000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*reader.get_f32()), 0x7FC01234u);
}

// Decoding the sample record from every proper prefix fails with the short-input error at
// the first value that does not fit, and never reads past the end.
TEST(ByteCodec, EveryTruncationFailsWithUnexpectedEof) {
  const auto bytes = sample_record();
  // Cut lengths run from 0 to 32, so every field, including the last byte of the final u32 array,
  // is the first one to miss bytes in some iteration.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    ByteReader reader(std::span(bytes.data(), cut));
    float values[2];
    std::uint32_t ids[2];
    // Each read runs only if the one before it succeeded, so the error reported is from the first
    // value that did not fit.
    auto result = reader.get_u8()
                      .and_then([&](auto) { return reader.get_u32(); })
                      .and_then([&](auto) { return reader.get_u64(); })
                      .and_then([&](auto) { return reader.get_f32(); })
                      .and_then([&](auto) { return reader.get_f32s(values); })
                      .and_then([&] { return reader.get_u32s(ids); });
    ASSERT_FALSE(result) << "cut at " << cut;
    EXPECT_EQ(result.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(result.error().message(), "failed to fill whole buffer");
  }
}

TEST(ByteCodec, ShortArrayReadConsumesNothing) {
  const std::vector<std::uint8_t> bytes(7, 0xAB);
  ByteReader reader(bytes);
  float two[2];
  // Two floats need 8 bytes but only 7 are present; the failed array read must leave the position
  // at 0, which lets the next u32 read the first four bytes.
  EXPECT_FALSE(reader.get_f32s(two));
  EXPECT_EQ(reader.position(), 0u);
  EXPECT_EQ(*reader.get_u32(), 0xABABABABu);
}

TEST(ByteCodec, CountsAreCheckedAgainstTheRemainingBytes) {
  struct Case {
    std::uint64_t count;
    std::uint64_t element_size;
    std::size_t payload;  // bytes after the count
    bool fits;
  };
  // The bytes a count needs are count times element_size, compared with the remaining bytes. In
  // the sixth case, 2^61 elements of 8 bytes multiply to 2^64, which wraps to 0 in 64 bits; a
  // plain multiply would then accept the count, so the check must detect the overflow.
  const Case cases[] = {
      {0, 16, 0, true},
      {2, 16, 32, true},
      {2, 16, 31, false},
      {3, 16, 32, false},
      {std::numeric_limits<std::uint64_t>::max(), 16, 64, false},  // would overflow count * size
      {std::numeric_limits<std::uint64_t>::max() / 8 + 1, 8, 64, false},
      {1ull << 40, 0, 0, true},  // zero-sized elements take no bytes
  };
  for (const Case& c : cases) {
    ByteWriter writer;
    writer.put_u64(c.count);
    writer.put_bytes(std::vector<std::uint8_t>(c.payload, 0));
    ByteReader reader(writer.bytes());
    auto count = reader.get_count_u64(c.element_size);
    EXPECT_EQ(count.has_value(), c.fits) << c.count << " x " << c.element_size << " in " << c.payload;
    if (count) {
      EXPECT_EQ(*count, c.count);
    } else {
      EXPECT_EQ(count.error().kind(), IoErrorKind::UnexpectedEof);
    }
  }
}

TEST(ByteCodec, U32CountAndOversizedLengthField) {
  ByteWriter writer;
  writer.put_u32(0xFFFFFFFFu);  // a 4 GiB length with 3 bytes behind it
  writer.put_bytes(std::vector<std::uint8_t>{1, 2, 3});
  ByteReader reader(writer.bytes());
  // The 32-bit count needs 0xFFFFFFFF one-byte elements, but only 3 bytes follow it, so it is
  // refused before any allocation sized from it.
  EXPECT_FALSE(reader.get_count_u32(1));
}

TEST(ByteCodec, ViewAndSkipStayInsideTheInput) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  ByteReader reader(bytes);
  // view(3) consumes three bytes and leaves one; view(2) and skip(2) then fail without moving the
  // position, and skip(1) uses up the last byte.
  auto part = reader.view(3);
  ASSERT_TRUE(part);
  EXPECT_EQ((*part)[2], 3);
  EXPECT_FALSE(reader.view(2));
  EXPECT_FALSE(reader.skip(2));
  EXPECT_TRUE(reader.skip(1));
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(Crc32, MatchesTheStandardCheckValues) {
  constexpr std::string_view check = "123456789";
  EXPECT_EQ(crc32_ieee({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
  EXPECT_EQ(crc32_ieee({}), 0u);
}

}  // namespace
}  // namespace corvane_core::io
