// The two files of the payload log and their readers.
//
// "payloads.log": records, little-endian, appended and never rewritten:
//   store:  u8 kind 1, u64 point id, u32 length n, n bytes of compact JSON
//   delete: u8 kind 2, u64 point id
// A payload's position is that of its store record's length field (record start + 9).
//
// "payloads.snapshot" (only ever read): magic "CSNP", u8 version 1, u64 log position the
// snapshot covers, u64 entry count N, N × (u64 id, u64 position), u32 CRC-32 (IEEE 802.3)
// of every byte before it; exactly 25 + 16 × N bytes.
//
// Free functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "corvane_core/io/io_error.h"

namespace corvane_core::storage {

inline constexpr std::uint8_t kPayloadStoreRecord = 1;
inline constexpr std::uint8_t kPayloadDeleteRecord = 2;
inline constexpr std::uint64_t kStoreRecordHeaderBytes = 13;  // kind, id, length
inline constexpr std::uint64_t kDeleteRecordBytes = 9;         // kind, id
inline constexpr std::uint64_t kPayloadLengthOffset = 9;       // from the record start

// Texts of a snapshot that is not used; they only decide where replay starts.
inline constexpr std::string_view kNoSnapshot = "No snapshot";
inline constexpr std::string_view kSnapshotTooSmall = "Snapshot too small";
inline constexpr std::string_view kInvalidMagic = "Invalid magic";
inline constexpr std::string_view kUnsupportedSnapshotVersion = "Unsupported version";
inline constexpr std::string_view kEntryCountExceedsDataSize = "Entry count exceeds data size";
inline constexpr std::string_view kSnapshotSizeMismatch = "Size mismatch";
inline constexpr std::string_view kCrcMismatch = "CRC mismatch";
inline constexpr std::string_view kSnapshotEntryOutOfRange = "Snapshot entry out of range";

// Point id → position of the id's latest payload in "payloads.log".
using PayloadPositions = std::unordered_map<std::uint64_t, std::uint64_t>;

struct PayloadSnapshot {
  PayloadPositions positions;
  std::uint64_t covered_position = 0;  // replay goes on from here
};

// Reads and checks a snapshot file: missing (NotFound), too small, wrong magic or
// version, a count larger than the file holds, a size other than 25 + 16 × N, a CRC
// mismatch, or an entry whose payload length field does not lie before the covered
// position all fail with the texts above (InvalidData unless missing). A later entry for
// the same id replaces an earlier one.
io::IoResult<PayloadSnapshot> load_snapshot(const std::filesystem::path& path);

struct ReplayedLog {
  PayloadPositions positions;
  // Where the last whole record ends: the log's valid length. Less than the file's length
  // only when the last record was cut short (a crash in the middle of an append).
  std::uint64_t end = 0;
};

// Applies the records of "payloads.log" from `start` (a record boundary) to `positions`,
// stopping at `length` or at the end of the file. A record cut short by the end of the
// file ends the log there, whichever field it is cut in; an unknown record kind is
// "Unknown marker" (InvalidData); any other read failure is returned as it is.
io::IoResult<ReplayedLog> replay_wal_from(const std::filesystem::path& log, PayloadPositions positions,
                                          std::uint64_t start, std::uint64_t length);

}  // namespace corvane_core::storage
