/*
 * Stores JSON payloads by id in an append-only log file, and keeps an in-memory map from each id
 * to the file position of its record's length field. Opening loads an optional snapshot of that
 * map and replays the log records after the snapshot's covered position. prepare_append then cuts
 * any torn tail and opens the append and read handles. store and remove append records under the
 * writer lock, then change the map under the index lock. retrieve looks up a position and reads
 * the length-prefixed JSON through one shared reader. prepare_append_locked takes the reader lock
 * while the writer lock is held.
 */
#include "corvane_core/storage/log_payload.h"

#include <limits>
#include <system_error>

namespace corvane_core::storage {

namespace {

using io::IoError;
using io::IoResult;

constexpr char kLogFile[] = "payloads.log";
constexpr char kSnapshotFile[] = "payloads.snapshot";

}  // namespace

// log_end is the offset just past the last whole record; appends start there.
LogPayloadStorage::LogPayloadStorage(std::filesystem::path path, std::optional<io::FileReader> reader,
                                     PayloadPositions positions, std::uint64_t log_end)
    : path_(std::move(path)), index_(std::move(positions)), log_end_(log_end), reader_(std::move(reader)) {}

IoResult<std::unique_ptr<LogPayloadStorage>> LogPayloadStorage::open(const std::filesystem::path& directory) {
  if (auto created = io::create_directory_tree(directory); !created) return tl::unexpected(created.error());
  auto store = open_existing(directory);
  if (!store) return store;
  if (auto ready = (*store)->prepare_append(); !ready) return tl::unexpected(ready.error());
  return store;
}

// Opens nothing for writing. A missing log counts as an empty one of length 0, while any other
// open failure is returned.
IoResult<std::unique_ptr<LogPayloadStorage>> LogPayloadStorage::open_existing(const std::filesystem::path& directory) {
  const auto log = directory / kLogFile;
  std::optional<io::FileReader> reader;
  if (auto opened = io::FileReader::open(log)) {
    reader = std::move(*opened);
  } else if (opened.error().kind() != io::IoErrorKind::NotFound) {
    return tl::unexpected(opened.error());
  }
  const std::uint64_t length = reader ? reader->length() : 0;

  PayloadPositions positions;
  std::uint64_t start = 0;
  // A snapshot covering more than the log holds describes some other log.
  if (auto snapshot = load_snapshot(directory / kSnapshotFile); snapshot && snapshot->covered_position <= length) {
    positions = std::move(snapshot->positions);
    start = snapshot->covered_position;
  }
  // Replays the bytes in [start, length), returning the updated positions and the end of the last
  // whole record.
  auto replayed = replay_wal_from(log, std::move(positions), start, length);
  if (!replayed) return tl::unexpected(replayed.error());
  return std::unique_ptr<LogPayloadStorage>(
      new LogPayloadStorage(directory, std::move(reader), std::move(replayed->positions), replayed->end));
}

IoResult<void> LogPayloadStorage::prepare_append() {
  std::lock_guard lock(writer_mutex_);
  return prepare_append_locked();
}

// The caller must hold writer_mutex_. Flushing first makes file_length include bytes still
// buffered in the writer.
IoResult<void> LogPayloadStorage::prepare_append_locked() {
  const auto log = path_ / kLogFile;
  if (!writer_) {
    auto writer = io::FileWriter::open_append(log);
    if (!writer) return tl::unexpected(writer.error());
    writer_ = std::move(*writer);
  }
  if (auto flushed = writer_->flush(); !flushed) return flushed;
  auto length = writer_->file_length();
  if (!length) return tl::unexpected(length.error());
  // A log shorter than log_end_ has lost bytes that map entries point into, so appending is
  // refused.
  if (*length < log_end_) return tl::unexpected(IoError::invalid_data("Payload log is shorter than its records"));
  // Example: log_end_ 100 and a file length of 107 mean a 7-byte partial record, which is
  // truncated back to 100.
  const bool torn = *length > log_end_;
  // Appending behind a torn record would make the next replay read it as a whole one.
  if (torn) {
    if (auto cut = writer_->truncate(log_end_); !cut) return cut;
  }
  std::lock_guard reader_lock(reader_mutex_);
  if (!reader_) {
    auto reader = io::FileReader::open(log);
    if (!reader) return tl::unexpected(reader.error());
    reader_ = std::move(*reader);
  } else if (torn) {
    // Its buffer may hold bytes of the cut record, where the next records will be.
    if (auto refreshed = reader_->refresh_length(); !refreshed) return refreshed;
  }
  return {};
}

// The strict handler makes dump throw on strings that are not valid UTF-8; that error is returned
// as InvalidData.
IoResult<void> LogPayloadStorage::store(std::uint64_t id, const nlohmann::json& payload) {
  std::string text;
  try {
    text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return tl::unexpected(IoError::invalid_data(error.what()));
  }
  // The record's length field is 32 bits, so longer text cannot be framed.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(IoError::invalid_input(std::string(io::kPayloadTooLarge)));
  }

  std::lock_guard writer_lock(writer_mutex_);
  if (!writer_) {
    if (auto ready = prepare_append_locked(); !ready) return ready;
  }
  std::unique_lock index_lock(index_mutex_);
  // The record holds a kind byte, the id, the 32-bit text length and the text. The map stores the
  // offset of the length field, which read_payload reads first.
  const std::uint64_t record = log_end_;
  writer_->put_u8(kPayloadStoreRecord);
  writer_->put_u64(id);
  writer_->put_u32(static_cast<std::uint32_t>(text.size()));
  writer_->write_raw(text.data(), text.size());
  // If the flush fails, neither log_end_ nor the map is updated.
  if (auto flushed = writer_->flush(); !flushed) return flushed;
  log_end_ = record + kStoreRecordHeaderBytes + text.size();
  index_[id] = record + kPayloadLengthOffset;
  return {};
}

// remove does not flush, so the delete record can stay in the writer's buffer until a later store
// or flush.
IoResult<void> LogPayloadStorage::remove(std::uint64_t id) {
  std::lock_guard writer_lock(writer_mutex_);
  if (!writer_) {
    if (auto ready = prepare_append_locked(); !ready) return ready;
  }
  std::unique_lock index_lock(index_mutex_);
  writer_->put_u8(kPayloadDeleteRecord);
  writer_->put_u64(id);
  log_end_ += kDeleteRecordBytes;
  index_.erase(id);
  return {};
}

// The index lock is released before the reader lock is taken, so lookups and the map's writers
// don't wait on file reads.
IoResult<std::optional<nlohmann::json>> LogPayloadStorage::retrieve(std::uint64_t id) const {
  std::uint64_t position;
  {
    std::shared_lock lock(index_mutex_);
    auto found = index_.find(id);
    if (found == index_.end()) return std::nullopt;
    position = found->second;
  }
  std::lock_guard lock(reader_mutex_);
  // With no reader, nothing can be read, and this is reported as UnexpectedEof.
  if (!reader_) return tl::unexpected(IoError::unexpected_eof());
  auto payload = read_payload(position);
  // The read is retried once after the reader relearns the file's length. Any other error, or a
  // second failure, is returned.
  if (!payload && payload.error().kind() == io::IoErrorKind::UnexpectedEof) {
    // The reading handle's length predates records appended since.
    if (auto refreshed = reader_->refresh_length(); !refreshed) return tl::unexpected(refreshed.error());
    payload = read_payload(position);
  }
  if (!payload) return tl::unexpected(payload.error());
  return std::optional<nlohmann::json>(std::move(*payload));
}

// The caller must hold reader_mutex_, because seeking moves the single shared reader. The length
// is read as a count of one-byte items checked against the file's length.
IoResult<nlohmann::json> LogPayloadStorage::read_payload(std::uint64_t position) const {
  reader_->seek(position);
  auto size = reader_->get_count_u32(1);
  if (!size) return tl::unexpected(size.error());
  std::vector<std::uint8_t> text(*size);
  if (auto read = reader_->get_bytes(text); !read) return tl::unexpected(read.error());
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    return tl::unexpected(IoError::invalid_data(error.what()));
  }
}

// Copies the ids under a shared lock, so the result is a snapshot that later stores and removes
// don't affect.
std::vector<std::uint64_t> LogPayloadStorage::ids() const {
  std::shared_lock lock(index_mutex_);
  std::vector<std::uint64_t> ids;
  ids.reserve(index_.size());
  for (const auto& entry : index_) ids.push_back(entry.first);
  return ids;
}

IoResult<void> LogPayloadStorage::flush() {
  std::lock_guard lock(writer_mutex_);
  if (!writer_) return {};  // nothing was ever written
  return writer_->flush();
}

}  // namespace corvane_core::storage
