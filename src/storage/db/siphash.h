// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key,
// fed incrementally. It fingerprints the migration scripts; not for untrusted-key use.
// A hasher is a plain value: not safe to share between threads while it is being fed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrin::storage::db {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  void write_u8(std::uint8_t byte);
  void write_i32_le(std::int32_t value);

  // The hash of everything written so far; the hasher can go on being fed.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t word);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     // bytes not yet forming a full word, little-endian
  std::size_t tail_size_ = 0;  // 0..7
  std::size_t length_ = 0;     // total bytes written
};

}  // namespace tavrin::storage::db
