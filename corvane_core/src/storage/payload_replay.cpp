#include <algorithm>

#include "corvane_core/io/file.h"
#include "corvane_core/storage/payload_log_format.h"

namespace corvane_core::storage {

namespace {

// Records are skimmed, payload bytes skipped: a large buffer keeps the reads few.
constexpr std::size_t kReplayBufferSize = 256 * 1024;

bool cut_short(const io::IoError& error) { return error.kind() == io::IoErrorKind::UnexpectedEof; }

}  // namespace

io::IoResult<ReplayedLog> replay_wal_from(const std::filesystem::path& log, PayloadPositions positions,
                                          std::uint64_t start, std::uint64_t length) {
  ReplayedLog replayed{std::move(positions), std::min(start, length)};
  if (start >= length) return replayed;
  auto reader = io::FileReader::open(log, kReplayBufferSize);
  if (!reader) return tl::unexpected(reader.error());
  reader->seek(start);

  // `end` moves only past whole records, so a cut-short last record is left out.
  std::uint64_t& end = replayed.end;
  while (end < length) {
    auto kind = reader->get_u8();
    if (!kind) {
      if (cut_short(kind.error())) break;
      return tl::unexpected(kind.error());
    }
    if (*kind != kPayloadStoreRecord && *kind != kPayloadDeleteRecord) {
      return tl::unexpected(io::IoError::invalid_data(std::string(io::kUnknownMarker)));
    }
    auto id = reader->get_u64();
    if (!id) {
      if (cut_short(id.error())) break;
      return tl::unexpected(id.error());
    }
    if (*kind == kPayloadDeleteRecord) {
      replayed.positions.erase(*id);
      end += kDeleteRecordBytes;
      continue;
    }
    auto size = reader->get_u32();
    if (!size) {
      if (cut_short(size.error())) break;
      return tl::unexpected(size.error());
    }
    if (*size > reader->remaining()) break;  // the payload was cut short
    (void)reader->skip(*size);
    replayed.positions[*id] = end + kPayloadLengthOffset;
    end += kStoreRecordHeaderBytes + *size;
  }
  return replayed;
}

}  // namespace corvane_core::storage
