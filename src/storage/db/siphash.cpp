/*
 * Computes a 64-bit SipHash-1-3 incrementally. Bytes gather little-endian in tail_, and each full
 * eight-byte word is mixed into v0_..v3_ by compress with one round. finish then folds the
 * leftover bytes and the total length into a final word and runs the closing rounds on a copy.
 * State holds the four lanes and one round of add-rotate-xor mixing used by both. Writes may be
 * split anywhere, since the result depends only on the byte sequence.
 */
#include "storage/db/siphash.h"

#include <bit>

namespace tavrin::storage::db {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t word) {
  State s{v0_, v1_, v2_, v3_ ^ word};
  s.round();
  v0_ = s.v0 ^ word;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write_u8(std::uint8_t byte) {
  tail_ |= std::uint64_t(byte) << (8 * tail_size_);
  ++length_;
  if (++tail_size_ == 8) {
    compress(tail_);
    tail_ = 0;
    tail_size_ = 0;
  }
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  for (auto byte : bytes) write_u8(byte);
}

void SipHasher13::write(std::string_view bytes) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void SipHasher13::write_i32_le(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) write_u8(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::uint64_t SipHasher13::finish() const {
  // For example, after bytes 01 02 03, tail_ is 0x030201 and length_ is 3, so last is
  // 0x0300000000030201. The length counts modulo 256.
  std::uint64_t last = (std::uint64_t(length_ & 0xFF) << 56) | tail_;
  State s{v0_, v1_, v2_, v3_ ^ last};
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tavrin::storage::db
