/*
 * Stores fixed-dimension float vectors by id. Each vector is appended to a log file and then
 * copied into a slot of a memory-mapped data file, and a map from id to offset records where each
 * slot lies. A slot is 4 × dimension bytes in little-endian order. A new id takes the next free
 * offset from an atomic counter, while a known id overwrites its own slot. flush syncs the
 * mapping, flushes the log and then rewrites the index file from the map. One lock guards the
 * mapping (shared for reads, exclusive for writes and growth), one the map and one the log.
 * Statistics record how long capacity checks take and how many bytes growth added.
 */
#include "corvane_core/storage/mmap.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>

namespace corvane_core::storage {

namespace {

using io::IoError;
using io::IoResult;

constexpr char kDataFile[] = "vectors.dat";
constexpr char kIndexFile[] = "vectors.idx";
constexpr char kLogFile[] = "vectors.wal";
// Each index entry is the id followed by the offset, both as little-endian u64.
constexpr std::uint64_t kIndexEntryBytes = 16;
// 1 + 8 + 4 bytes.
constexpr std::uint64_t kLogRecordHeaderBytes = 13;  // kind, id, byte length

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps to the maximum instead of wrapping.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void atomic_min(std::atomic<std::uint64_t>& target, std::uint64_t value) {
  // On failure, compare_exchange_weak reloads seen, and the loop ends once target is already at or
  // below value.
  std::uint64_t seen = target.load(std::memory_order_relaxed);
  while (value < seen && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void atomic_max(std::atomic<std::uint64_t>& target, std::uint64_t value) {
  std::uint64_t seen = target.load(std::memory_order_relaxed);
  while (value > seen && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void atomic_saturating_add(std::atomic<std::uint64_t>& target, std::uint64_t value) {
  std::uint64_t seen = target.load(std::memory_order_relaxed);
  // Retries until the saturated sum is stored over the exact value it was computed from, so
  // concurrent adds are not lost.
  while (!target.compare_exchange_weak(seen, saturating_add(seen, value), std::memory_order_relaxed)) {
  }
}

// Reads "vectors.idx". Every failure, a short file included, is InvalidData with the
// decoder's text; a missing file is an empty map.
IoResult<std::unordered_map<std::uint64_t, std::uint64_t>> read_index(const std::filesystem::path& path,
                                                                      std::uint64_t slot_bytes) {
  std::unordered_map<std::uint64_t, std::uint64_t> offsets;
  auto reader = io::FileReader::open(path);
  if (!reader) {
    if (reader.error().kind() == io::IoErrorKind::NotFound) return offsets;
    return tl::unexpected(reader.error());
  }
  auto as_invalid = [](const IoError& error) { return tl::unexpected(IoError::invalid_data(error.message())); };
  // The file starts with a u64 entry count, followed by the entries.
  auto count = reader->get_count_u64(kIndexEntryBytes);
  if (!count) return as_invalid(count.error());
  // One read for all entries: the count has been checked against the file's length.
  std::vector<std::uint8_t> entries(*count * kIndexEntryBytes);
  if (auto read = reader->get_bytes(entries); !read) return as_invalid(read.error());
  offsets.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) {
    const std::uint8_t* entry = entries.data() + i * kIndexEntryBytes;
    const auto offset = io::load_le<std::uint64_t>(entry + 8);
    // The next free slot starts after the largest offset; it must not wrap around.
    if (offset > std::numeric_limits<std::uint64_t>::max() - slot_bytes) {
      return tl::unexpected(IoError::invalid_data(std::string(io::kOffsetOutOfBounds)));
    }
    // A repeated id keeps the offset of its later entry.
    offsets[io::load_le<std::uint64_t>(entry)] = offset;
  }
  return offsets;
}

}  // namespace

// ---- statistics ----------------------------------------------------------------------

void MmapStorageStats::record_check(std::uint64_t micros) {
  // The bucket is floor(log2(micros)), and 0 and 1 both go to bucket 0. For example, 5 µs has
  // bit_width 3 and lands in bucket 2, and 1000 µs has bit_width 10 and lands in bucket 9.
  const unsigned bucket = micros <= 1 ? 0 : static_cast<unsigned>(std::bit_width(micros) - 1);
  latency_buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  checks.fetch_add(1, std::memory_order_relaxed);
  atomic_saturating_add(total_micros, micros);
  atomic_min(min_micros, micros);
  atomic_max(max_micros, micros);
}

void MmapStorageStats::record_growth(std::uint64_t added_bytes) {
  growths.fetch_add(1, std::memory_order_relaxed);
  atomic_saturating_add(bytes_grown, added_bytes);
}

// Returns the largest of three terms, each saturating: double the current length, required plus
// kMinimumGrowth, and current plus kMinimumGrowth. When current is 0, doubling gives 0, so
// required plus kMinimumGrowth wins.
std::uint64_t grown_length(std::uint64_t current, std::uint64_t required) {
  const std::uint64_t doubled = current > std::numeric_limits<std::uint64_t>::max() / 2
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : 2 * current;
  return std::max({doubled, saturating_add(required, kMinimumGrowth), saturating_add(current, kMinimumGrowth)});
}

// ---- MmapStorage ---------------------------------------------------------------------

MmapStorage::MmapStorage(std::filesystem::path path, std::size_t dimension, MappedFile data,
                         std::unordered_map<std::uint64_t, std::uint64_t> offsets)
    : path_(std::move(path)),
      dimension_(dimension),
      index_(std::move(offsets)),
      mmap_(std::move(data)),
      next_offset_(0),
      stats_(std::make_shared<MmapStorageStats>()) {
  // Slots past the largest recorded offset are free again.
  std::uint64_t next = 0;
  // With 32-byte slots, a map of {7: 0, 9: 32} gives a next offset of 64. read_index has already
  // ruled out overflow in offset + slot_bytes().
  for (const auto& [id, offset] : index_) next = std::max(next, offset + slot_bytes());
  next_offset_.store(next);
}

MmapStorage::~MmapStorage() {
  std::lock_guard lock(wal_mutex_);
  // A flush failure here is discarded.
  if (wal_) (void)wal_->flush();
}

IoResult<std::unique_ptr<MmapStorage>> MmapStorage::open(const std::filesystem::path& directory,
                                                         std::size_t dimension) {
  if (auto created = io::create_directory_tree(directory); !created) return tl::unexpected(created.error());
  auto store = open_existing(directory, dimension);
  if (!store) return store;
  if (auto ready = (*store)->prepare_append(); !ready) return tl::unexpected(ready.error());
  return store;
}

IoResult<std::unique_ptr<MmapStorage>> MmapStorage::open_existing(const std::filesystem::path& directory,
                                                                  std::size_t dimension) {
  // A log record states the vector's byte length in 32 bits.
  if (dimension > std::numeric_limits<std::uint32_t>::max() / 4) {
    return tl::unexpected(IoError::invalid_input("Vector dimension too large: " + std::to_string(dimension)));
  }
  auto data = MappedFile::open_existing(directory / kDataFile);
  if (!data) {
    if (data.error().kind() != io::IoErrorKind::NotFound) return tl::unexpected(data.error());
    // A missing data file leaves an empty, unopened MappedFile, which prepare_append creates
    // later.
    data = MappedFile();
  }
  auto offsets = read_index(directory / kIndexFile, 4 * static_cast<std::uint64_t>(dimension));
  if (!offsets) return tl::unexpected(offsets.error());
  return std::unique_ptr<MmapStorage>(new MmapStorage(directory, dimension, std::move(*data), std::move(*offsets)));
}

// Recovers the dimension from the first log record's header as byte length / 4, so 512 bytes gives
// 128. A missing log, or one shorter than a header, gives nullopt.
IoResult<std::optional<std::size_t>> MmapStorage::logged_dimension(const std::filesystem::path& directory) {
  auto log = io::FileReader::open(directory / kLogFile);
  if (!log) {
    if (log.error().kind() == io::IoErrorKind::NotFound) return std::nullopt;
    return tl::unexpected(log.error());
  }
  if (log->length() < kLogRecordHeaderBytes) return std::nullopt;
  auto kind = log->get_u8();
  auto id = log->get_u64();
  auto bytes = log->get_u32();
  // Returns the first of the three reads that failed.
  if (!kind || !id || !bytes) return tl::unexpected(!kind ? kind.error() : !id ? id.error() : bytes.error());
  if (*kind != kVectorRecordKind || *bytes % 4 != 0) {
    return tl::unexpected(IoError::invalid_data("Not a vector log record"));
  }
  return std::optional<std::size_t>(*bytes / 4);
}

std::uint64_t MmapStorage::record_bytes() const { return kLogRecordHeaderBytes + slot_bytes(); }

// The data file is opened or given its initial length first, then the log's torn tail is cut.
// append_ready_ is set only after both have succeeded.
IoResult<void> MmapStorage::prepare_append() {
  {
    std::unique_lock lock(mmap_mutex_);
    if (!mmap_.is_open()) {
      auto data = MappedFile::open(path_ / kDataFile, kInitialDataFileLength);
      if (!data) return tl::unexpected(data.error());
      mmap_ = std::move(*data);
    } else if (mmap_.length() == 0) {
      if (auto grown = mmap_.grow(kInitialDataFileLength); !grown) return grown;
    }
  }
  std::lock_guard lock(wal_mutex_);
  if (!wal_) {
    auto wal = io::FileWriter::open_append(path_ / kLogFile);
    if (!wal) return tl::unexpected(wal.error());
    wal_ = std::move(*wal);
  }
  if (auto flushed = wal_->flush(); !flushed) return flushed;
  auto length = wal_->file_length();
  if (!length) return tl::unexpected(length.error());
  // Every record of this log has the same length; a crash can only have torn the last.
  if (const std::uint64_t torn = *length % record_bytes(); torn != 0) {
    if (auto cut = wal_->truncate(*length - torn); !cut) return cut;
  }
  append_ready_.store(true);
  return {};
}

// The log record is written and flushed before the slot changes.
IoResult<void> MmapStorage::store(std::uint64_t id, std::span<const float> vector) {
  if (vector.size() != dimension_) {
    return tl::unexpected(IoError::vector_dimension_mismatch(dimension_, vector.size()));
  }
  if (!append_ready_.load()) {
    if (auto ready = prepare_append(); !ready) return ready;
  }
  const std::uint64_t bytes = slot_bytes();
  {
    std::lock_guard lock(wal_mutex_);
    wal_->put_u8(kVectorRecordKind);
    wal_->put_u64(id);
    wal_->put_u32(static_cast<std::uint32_t>(bytes));
    wal_->put_f32s(vector);
    if (auto flushed = wal_->flush(); !flushed) return flushed;
  }

  std::optional<std::uint64_t> known;
  {
    std::shared_lock lock(index_mutex_);
    if (auto found = index_.find(id); found != index_.end()) known = found->second;
  }
  // Concurrent stores of different new ids get disjoint slots from the atomic counter.
  const std::uint64_t slot = known ? *known : next_offset_.fetch_add(bytes);
  // Rejects a slot whose end would wrap past the u64 range.
  if (slot > std::numeric_limits<std::uint64_t>::max() - bytes) {
    return tl::unexpected(IoError::invalid_input(std::string(io::kOffsetOutOfBounds)));
  }
  // ensure_capacity may remap the file, so the data pointer is taken only afterwards, under the
  // exclusive lock.
  if (auto capacity = ensure_capacity(slot + bytes); !capacity) return capacity;
  {
    std::unique_lock lock(mmap_mutex_);
    std::uint8_t* into = mmap_.data() + slot;
    if constexpr (std::endian::native == std::endian::little) {
      // On little-endian hosts the floats already have the file's byte order and are copied as
      // they are.
      if (bytes != 0) std::memcpy(into, vector.data(), bytes);
    } else {
      for (float value : vector) {
        io::store_le(into, std::bit_cast<std::uint32_t>(value));
        into += 4;
      }
    }
  }
  // A new id enters the map only after its slot bytes are written, so a reader that finds the id
  // also finds its data.
  if (!known) {
    std::unique_lock lock(index_mutex_);
    index_.emplace(id, slot);
  }
  return {};
}

// Every call, with or without growth, is recorded as a check, and the timing includes waiting for
// the lock. The mapping is synced before grow replaces it.
IoResult<void> MmapStorage::ensure_capacity(std::uint64_t required) {
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t added = 0;
  {
    std::unique_lock lock(mmap_mutex_);
    const std::uint64_t current = mmap_.length();
    if (current < required) {
      if (auto synced = mmap_.sync(); !synced) return synced;
      const std::uint64_t target = grown_length(current, required);
      if (auto grown = mmap_.grow(target); !grown) return grown;
      added = target - current;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  // The signed tick count is clamped at 0 before it is converted to unsigned.
  stats_->record_check(static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count())));
  if (added > 0) stats_->record_growth(added);
  return {};
}

// The callback runs while the shared mapping lock is held, so the pointer it gets stays valid
// against a concurrent grow.
template <class Read>
IoResult<bool> MmapStorage::read_slot(std::uint64_t id, Read&& read) const {
  std::uint64_t offset;
  {
    std::shared_lock lock(index_mutex_);
    auto found = index_.find(id);
    if (found == index_.end()) return false;
    offset = found->second;
  }
  const std::uint64_t bytes = slot_bytes();
  std::shared_lock lock(mmap_mutex_);
  // Testing offset first means offset + bytes is never computed, so the check cannot overflow.
  if (offset > mmap_.length() || bytes > mmap_.length() - offset) {
    return tl::unexpected(IoError::invalid_data(std::string(io::kOffsetOutOfBounds)));
  }
  read(mmap_.data() + offset);
  return true;
}

IoResult<std::optional<std::vector<float>>> MmapStorage::retrieve(std::uint64_t id) const {
  std::vector<float> vector;
  auto found = read_slot(id, [&](const std::uint8_t* from) {
    vector.resize(dimension_);
    if constexpr (std::endian::native == std::endian::little) {
      if (!vector.empty()) std::memcpy(vector.data(), from, slot_bytes());
    } else {
      for (float& value : vector) {
        value = std::bit_cast<float>(io::load_le<std::uint32_t>(from));
        from += 4;
      }
    }
  });
  if (!found) return tl::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  return vector;
}

IoResult<bool> MmapStorage::contains(std::uint64_t id) const {
  // Also checks that the slot lies inside the mapping, so an out-of-bounds offset is an error
  // rather than a plain true.
  return read_slot(id, [](const std::uint8_t*) {});
}

std::size_t MmapStorage::len() const {
  std::shared_lock lock(index_mutex_);
  return index_.size();
}

std::uint64_t MmapStorage::mapped_length() const {
  std::shared_lock lock(mmap_mutex_);
  return mmap_.length();
}

// Order: sync the mapping, flush the log, then write the index.
IoResult<void> MmapStorage::flush() {
  {
    std::unique_lock lock(mmap_mutex_);
    if (auto synced = mmap_.sync(); !synced) return synced;
  }
  {
    std::lock_guard lock(wal_mutex_);
    if (wal_) {
      if (auto flushed = wal_->flush(); !flushed) return flushed;
    }
  }
  // The map goes to disk only after the slots it points at (synced above).
  auto writer = io::AtomicFileWriter::create(path_ / kIndexFile);
  if (!writer) return tl::unexpected(writer.error());
  {
    std::shared_lock lock(index_mutex_);
    // This is the layout read_index expects: a count, then one id and offset pair per entry.
    writer->put_u64(index_.size());
    for (const auto& [id, offset] : index_) {
      writer->put_u64(id);
      writer->put_u64(offset);
    }
  }
  return writer->commit();
}

}  // namespace corvane_core::storage
