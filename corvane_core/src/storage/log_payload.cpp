#include "corvane_core/storage/log_payload.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace corvane_core::storage {

namespace {

using io::IoError;
using io::IoResult;

constexpr char kLogFile[] = "payloads.log";
constexpr char kSnapshotFile[] = "payloads.snapshot";

IoResult<void> cut_to(const std::filesystem::path& file, std::uint64_t length) {
  std::error_code error;
  std::filesystem::resize_file(file, length, error);
  if (error) return tl::unexpected(IoError::from_errno(error.value()));
  return {};
}

}  // namespace

LogPayloadStorage::LogPayloadStorage(std::filesystem::path path, io::FileWriter writer, io::FileReader reader,
                                     PayloadPositions positions, std::uint64_t log_end)
    : path_(std::move(path)),
      index_(std::move(positions)),
      writer_(std::move(writer)),
      log_end_(log_end),
      reader_(std::move(reader)) {}

IoResult<std::unique_ptr<LogPayloadStorage>> LogPayloadStorage::open(const std::filesystem::path& directory) {
  if (auto created = io::create_directory_tree(directory); !created) return tl::unexpected(created.error());
  const auto log = directory / kLogFile;
  auto writer = io::FileWriter::open_append(log);
  if (!writer) return tl::unexpected(writer.error());
  auto reader = io::FileReader::open(log);
  if (!reader) return tl::unexpected(reader.error());
  const std::uint64_t length = reader->length();

  PayloadPositions positions;
  std::uint64_t start = 0;
  // A snapshot covering more than the log holds describes some other log.
  if (auto snapshot = load_snapshot(directory / kSnapshotFile); snapshot && snapshot->covered_position <= length) {
    positions = std::move(snapshot->positions);
    start = snapshot->covered_position;
  }
  auto replayed = replay_wal_from(log, std::move(positions), start, length);
  if (!replayed) return tl::unexpected(replayed.error());
  std::uint64_t log_end = std::max(replayed->end, length);
  if (replayed->end < length) {
    // Appending behind a torn record would make the next replay read it as a whole one.
    if (auto cut = cut_to(log, replayed->end); !cut) return tl::unexpected(cut.error());
    if (auto refreshed = reader->refresh_length(); !refreshed) return tl::unexpected(refreshed.error());
    log_end = replayed->end;
  }
  return std::unique_ptr<LogPayloadStorage>(new LogPayloadStorage(
      directory, std::move(*writer), std::move(*reader), std::move(replayed->positions), log_end));
}

IoResult<void> LogPayloadStorage::store(std::uint64_t id, const nlohmann::json& payload) {
  std::string text;
  try {
    text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return tl::unexpected(IoError::invalid_data(error.what()));
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(IoError::invalid_input(std::string(io::kPayloadTooLarge)));
  }

  std::lock_guard writer_lock(writer_mutex_);
  std::unique_lock index_lock(index_mutex_);
  const std::uint64_t record = log_end_;
  writer_.put_u8(kPayloadStoreRecord);
  writer_.put_u64(id);
  writer_.put_u32(static_cast<std::uint32_t>(text.size()));
  writer_.write_raw(text.data(), text.size());
  if (auto flushed = writer_.flush(); !flushed) return flushed;
  log_end_ = record + kStoreRecordHeaderBytes + text.size();
  index_[id] = record + kPayloadLengthOffset;
  return {};
}

IoResult<void> LogPayloadStorage::remove(std::uint64_t id) {
  std::lock_guard writer_lock(writer_mutex_);
  std::unique_lock index_lock(index_mutex_);
  writer_.put_u8(kPayloadDeleteRecord);
  writer_.put_u64(id);
  log_end_ += kDeleteRecordBytes;
  index_.erase(id);
  return {};
}

IoResult<std::optional<nlohmann::json>> LogPayloadStorage::retrieve(std::uint64_t id) const {
  std::uint64_t position;
  {
    std::shared_lock lock(index_mutex_);
    auto found = index_.find(id);
    if (found == index_.end()) return std::nullopt;
    position = found->second;
  }
  std::lock_guard lock(reader_mutex_);
  auto payload = read_payload(position);
  if (!payload && payload.error().kind() == io::IoErrorKind::UnexpectedEof) {
    // The reading handle's length predates records appended since.
    if (auto refreshed = reader_.refresh_length(); !refreshed) return tl::unexpected(refreshed.error());
    payload = read_payload(position);
  }
  if (!payload) return tl::unexpected(payload.error());
  return std::optional<nlohmann::json>(std::move(*payload));
}

IoResult<nlohmann::json> LogPayloadStorage::read_payload(std::uint64_t position) const {
  reader_.seek(position);
  auto size = reader_.get_count_u32(1);
  if (!size) return tl::unexpected(size.error());
  std::vector<std::uint8_t> text(*size);
  if (auto read = reader_.get_bytes(text); !read) return tl::unexpected(read.error());
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    return tl::unexpected(IoError::invalid_data(error.what()));
  }
}

std::vector<std::uint64_t> LogPayloadStorage::ids() const {
  std::shared_lock lock(index_mutex_);
  std::vector<std::uint64_t> ids;
  ids.reserve(index_.size());
  for (const auto& entry : index_) ids.push_back(entry.first);
  return ids;
}

IoResult<void> LogPayloadStorage::flush() {
  std::lock_guard lock(writer_mutex_);
  return writer_.flush();
}

}  // namespace corvane_core::storage
