// The little-endian byte codec of every engine file: fixed-width integers and f32 values
// written and read in little-endian order, whatever the host.
//
// `LeEncoder` and `LeDecoder` hold the encoding once; a sink (memory buffer, buffered
// file) or a source (byte span, buffered file) supplies the raw bytes. Every read is
// checked against the bytes that remain: a short input is the I/O error "failed to fill
// whole buffer" (kind UnexpectedEof), and a length or count read from a file is checked
// against the remaining bytes before it sizes anything (`get_count_*`), so damaged or
// hostile files can never cause an out-of-bounds access or a huge allocation.
//
// Encoders and decoders are single-threaded objects.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "corvane_core/io/io_error.h"

namespace corvane_core::io {

template <class T>
inline void store_le(std::uint8_t* dst, T value) {
  static_assert(std::is_unsigned_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &value, sizeof(T));
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) dst[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

template <class T>
inline T load_le(const std::uint8_t* src) {
  static_assert(std::is_unsigned_v<T>);
  T value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, src, sizeof(T));
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(src[i]) << (8 * i);
  }
  return value;
}

// Writes values through `Sink::write_raw(const void*, std::size_t)`.
template <class Sink>
class LeEncoder {
 public:
  void put_u8(std::uint8_t value) { sink().write_raw(&value, 1); }
  void put_u32(std::uint32_t value) { put_fixed(value); }
  void put_u64(std::uint64_t value) { put_fixed(value); }
  void put_f32(float value) { put_fixed(std::bit_cast<std::uint32_t>(value)); }
  void put_bytes(std::span<const std::uint8_t> bytes) { sink().write_raw(bytes.data(), bytes.size()); }
  void put_f32s(std::span<const float> values) { put_array(values); }
  void put_u32s(std::span<const std::uint32_t> values) { put_array(values); }

 private:
  Sink& sink() { return static_cast<Sink&>(*this); }

  template <class T>
  void put_fixed(T value) {
    std::uint8_t bytes[sizeof(T)];
    store_le(bytes, value);
    sink().write_raw(bytes, sizeof(T));
  }

  template <class T>
  void put_array(std::span<const T> values) {
    if constexpr (std::endian::native == std::endian::little) {
      sink().write_raw(values.data(), values.size_bytes());
    } else {
      static_assert(sizeof(T) == 4);
      for (T value : values) put_fixed(std::bit_cast<std::uint32_t>(value));
    }
  }
};

// Reads values through `Source::read_raw(void*, std::size_t) -> IoResult<void>` and
// `Source::remaining() -> std::uint64_t`.
template <class Source>
class LeDecoder {
 public:
  IoResult<std::uint8_t> get_u8() { return get_fixed<std::uint8_t>(); }
  IoResult<std::uint32_t> get_u32() { return get_fixed<std::uint32_t>(); }
  IoResult<std::uint64_t> get_u64() { return get_fixed<std::uint64_t>(); }
  IoResult<float> get_f32() {
    return get_fixed<std::uint32_t>().map([](std::uint32_t bits) { return std::bit_cast<float>(bits); });
  }

  // Fills `out` completely, or fails without reading when fewer bytes remain.
  IoResult<void> get_f32s(std::span<float> out) { return get_array(out); }
  IoResult<void> get_u32s(std::span<std::uint32_t> out) { return get_array(out); }
  IoResult<void> get_bytes(std::span<std::uint8_t> out) { return source().read_raw(out.data(), out.size()); }

  // Succeeds when `count` elements of `element_size` bytes each fit in the remaining
  // input; otherwise the input is too short for what it claims ("failed to fill whole
  // buffer"). Overflow-safe for any count.
  IoResult<void> require(std::uint64_t count, std::uint64_t element_size) {
    const std::uint64_t left = source().remaining();
    if (element_size != 0 && count > left / element_size) return tl::unexpected(IoError::unexpected_eof());
    return {};
  }

  // A u64 / u32 count of elements of `element_size` bytes that must follow in the input.
  IoResult<std::size_t> get_count_u64(std::uint64_t element_size) {
    return get_u64().and_then([&](std::uint64_t count) { return checked_count(count, element_size); });
  }
  IoResult<std::size_t> get_count_u32(std::uint64_t element_size) {
    return get_u32().and_then([&](std::uint32_t count) { return checked_count(count, element_size); });
  }

 private:
  Source& source() { return static_cast<Source&>(*this); }

  IoResult<std::size_t> checked_count(std::uint64_t count, std::uint64_t element_size) {
    if (count > std::numeric_limits<std::size_t>::max()) return tl::unexpected(IoError::unexpected_eof());
    return require(count, element_size).map([count] { return static_cast<std::size_t>(count); });
  }

  template <class T>
  IoResult<T> get_fixed() {
    std::uint8_t bytes[sizeof(T)] = {};
    if (auto read = source().read_raw(bytes, sizeof(T)); !read) return tl::unexpected(std::move(read.error()));
    return load_le<T>(bytes);
  }

  template <class T>
  IoResult<void> get_array(std::span<T> out) {
    if (auto read = source().read_raw(out.data(), out.size_bytes()); !read) return read;
    if constexpr (std::endian::native != std::endian::little) {
      for (T& value : out) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        value = std::bit_cast<T>(load_le<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(&bits)));
      }
    }
    return {};
  }
};

// An encoder into a growing memory buffer.
class ByteWriter : public LeEncoder<ByteWriter> {
 public:
  void write_raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A decoder over bytes in memory (which must outlive it).
class ByteReader : public LeDecoder<ByteReader> {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  IoResult<void> read_raw(void* out, std::size_t size) {
    if (size > remaining()) return tl::unexpected(IoError::unexpected_eof());
    if (size != 0) std::memcpy(out, bytes_.data() + position_, size);
    position_ += size;
    return {};
  }
  // The next `size` bytes in place, without copying.
  IoResult<std::span<const std::uint8_t>> view(std::size_t size) {
    if (size > remaining()) return tl::unexpected(IoError::unexpected_eof());
    auto part = bytes_.subspan(position_, size);
    position_ += size;
    return part;
  }
  IoResult<void> skip(std::uint64_t size) {
    if (size > remaining()) return tl::unexpected(IoError::unexpected_eof());
    position_ += static_cast<std::size_t>(size);
    return {};
  }
  std::uint64_t remaining() const { return bytes_.size() - position_; }
  std::size_t position() const { return position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The standard CRC-32 of IEEE 802.3 (reflected, initial value and final XOR all ones).
std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes);

}  // namespace corvane_core::io
