/*
 * Loads a payload snapshot by reading the whole file into memory and checking it before decoding
 * anything. The layout is a 21-byte header, then count entries of 16 bytes, then a CRC-32 of all
 * the bytes before it. The header holds four magic bytes, a version byte at offset 4, and the
 * little-endian covered position and entry count at offsets 5 and 13. Each entry is an id followed
 * by its payload position, and the result maps ids to positions.
 */
#include <cstring>

#include "corvane_core/io/codec.h"
#include "corvane_core/io/file.h"
#include "corvane_core/storage/payload_log_format.h"

namespace corvane_core::storage {

namespace {

constexpr std::uint8_t kMagic[4] = {'C', 'S', 'N', 'P'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint64_t kHeaderBytes = 21;  // magic, version, covered position, count
constexpr std::uint64_t kEntryBytes = 16;
constexpr std::uint64_t kCrcBytes = 4;

tl::unexpected<io::IoError> invalid(std::string_view text) {
  return tl::unexpected(io::IoError::invalid_data(std::string(text)));
}

}  // namespace

io::IoResult<PayloadSnapshot> load_snapshot(const std::filesystem::path& path) {
  auto bytes = io::read_file(path);
  if (!bytes) {
    if (bytes.error().kind() == io::IoErrorKind::NotFound) {
      return tl::unexpected(io::IoError(io::IoErrorKind::NotFound, std::string(kNoSnapshot)));
    }
    return tl::unexpected(bytes.error());
  }
  const std::uint64_t size = bytes->size();
  // Below 25 bytes, even a snapshot with no entries cannot fit.
  if (size <= kHeaderBytes + kCrcBytes - 1) return invalid(kSnapshotTooSmall);
  if (std::memcmp(bytes->data(), kMagic, sizeof kMagic) != 0) return invalid(kInvalidMagic);
  if ((*bytes)[4] != kVersion) return invalid(kUnsupportedSnapshotVersion);
  const auto covered = io::load_le<std::uint64_t>(bytes->data() + 5);
  const auto count = io::load_le<std::uint64_t>(bytes->data() + 13);
  // Bounding count by the bytes that are left keeps the product on the next line from overflowing;
  // a 25-byte file lets only a count of 0 through.
  if (count > (size - kHeaderBytes - kCrcBytes) / kEntryBytes) return invalid(kEntryCountExceedsDataSize);
  // Two entries, for instance, need exactly 21 + 4 + 32 = 57 bytes.
  if (size != kHeaderBytes + kCrcBytes + kEntryBytes * count) return invalid(kSnapshotSizeMismatch);
  const std::uint64_t crc_at = size - kCrcBytes;
  const auto stored_crc = io::load_le<std::uint32_t>(bytes->data() + crc_at);
  if (io::crc32_ieee(std::span(bytes->data(), crc_at)) != stored_crc) return invalid(kCrcMismatch);

  PayloadSnapshot snapshot;
  snapshot.covered_position = covered;
  snapshot.positions.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = bytes->data() + kHeaderBytes + i * kEntryBytes;
    const auto position = io::load_le<std::uint64_t>(entry + 8);
    // A payload the snapshot covers has its record, length field included, before the
    // covered position; anything else would later read bytes of newer records.
    if (position < kPayloadLengthOffset || position > covered || covered - position < 4) {
      // With covered at 100, position 97 is refused and 96 is accepted; position > covered is
      // tested before the subtraction, so the subtraction cannot wrap.
      return invalid(kSnapshotEntryOutOfRange);
    }
    // An id listed twice keeps the position of its last entry.
    snapshot.positions[io::load_le<std::uint64_t>(entry)] = position;
  }
  return snapshot;
}

}  // namespace corvane_core::storage
