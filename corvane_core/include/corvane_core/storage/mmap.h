// `MmapStorage`: the full-precision vectors of one collection.
//
// Files in the collection directory:
// - "vectors.dat": fixed-size slots of 4 × dimension bytes (the f32 values, little-endian)
//   read and written through a shared mapping of the whole file. Created with 16 MiB of
//   zeros; grows by at least 64 MiB and, from 64 MiB on, at least doubles; never shrinks.
//   A slot is allocated per new id and rewritten in place when the id is stored again.
// - "vectors.idx": the id → slot-offset map: u64 count n, then n × (u64 id, u64 offset).
//   Rewritten whole by `flush` through a temporary file that is synced and renamed, so a
//   crash leaves the previous map or the new one, never a torn one.
// - "vectors.wal": one record per `store` (u8 kind 1, u64 id, u32 byte length, the
//   values), appended and never read back. Each record is written out by the `store`
//   that appends it, so a failed append is that call's error.
//
// The ids known after a reopen are exactly those of the last `flush`. Opening maps the
// data file and reads the map in one pass: no per-vector I/O.
//
// `open_existing` only reads: another engine instance may be writing the same files. The
// first write (or `prepare_append`) creates what is missing and cuts a record torn by a
// crash off the end of the vector log; the caller must then be the only writer of the
// directory (the collection holds its write lock).
//
// Thread-safe: each inner structure (map, mapping, log) has its own lock and no operation
// holds two at once. The owning collection serialises `store` and `flush` behind its own
// write lock; `retrieve` may run in parallel with other reads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "corvane_core/io/file.h"
#include "corvane_core/storage/mapped_file.h"
#include "corvane_core/storage/traits.h"

namespace corvane_core::storage {

inline constexpr std::uint64_t kInitialDataFileLength = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kMinimumGrowth = 64ull * 1024 * 1024;
inline constexpr std::uint8_t kVectorRecordKind = 1;

// Timings of the capacity checks of `store`. Bucket i counts checks that took 2^i to
// 2^(i+1) − 1 microseconds (0 and 1 microsecond both in bucket 0). Lock-free counters.
struct MmapStorageStats {
  std::array<std::atomic<std::uint64_t>, 64> latency_buckets{};
  std::atomic<std::uint64_t> checks{0};
  std::atomic<std::uint64_t> total_micros{0};
  std::atomic<std::uint64_t> min_micros{UINT64_MAX};
  std::atomic<std::uint64_t> max_micros{0};
  std::atomic<std::uint64_t> growths{0};
  std::atomic<std::uint64_t> bytes_grown{0};

  void record_check(std::uint64_t micros);
  void record_growth(std::uint64_t added_bytes);
};

// The length "vectors.dat" grows to when `required` bytes do not fit in `current`: the
// largest of twice the current length, the need plus 64 MiB and the current length plus
// 64 MiB, each saturating.
std::uint64_t grown_length(std::uint64_t current, std::uint64_t required);

class MmapStorage final : public VectorStorage {
 public:
  // Opens the store in `directory` (created with its parents when missing). A damaged
  // "vectors.idx" (cut short, a count larger than the file holds, an offset with no room
  // for a slot below 2^64) is an error of kind InvalidData carrying the decoder's text.
  // Then `prepare_append`: the files exist afterwards.
  static io::IoResult<std::unique_ptr<MmapStorage>> open(const std::filesystem::path& directory,
                                                          std::size_t dimension);
  // The same without writing anything: a missing data file is an empty store, and the
  // vector log is left as it is.
  static io::IoResult<std::unique_ptr<MmapStorage>> open_existing(const std::filesystem::path& directory,
                                                                   std::size_t dimension);
  // The dimension of the vectors an earlier store left in `directory`, read from the
  // first record of its vector log; none when the log holds no whole record. A first
  // record that is not a vector record is InvalidData.
  static io::IoResult<std::optional<std::size_t>> logged_dimension(const std::filesystem::path& directory);

  MmapStorage(const MmapStorage&) = delete;
  MmapStorage& operator=(const MmapStorage&) = delete;
  // Writes out the vector log's buffer; does not write "vectors.idx".
  ~MmapStorage() override;

  // Makes the store ready to be written: creates a missing data file (16 MiB) and vector
  // log, and cuts a torn record off the end of the log. A log that failed to write
  // earlier is still that failure.
  io::IoResult<void> prepare_append();

  // Logs the vector, then writes it into the id's slot (a new slot for a new id, growing
  // the file when needed). A failed log append or growth leaves the id as it was.
  io::IoResult<void> store(std::uint64_t id, std::span<const float> vector) override;
  // A copy of the id's vector; none for an unknown id; "Offset out of bounds" (InvalidData)
  // when the id's slot lies outside the data file.
  io::IoResult<std::optional<std::vector<float>>> retrieve(std::uint64_t id) const override;
  io::IoResult<bool> contains(std::uint64_t id) const override;
  std::size_t len() const override;
  // Syncs the mapping to disk, writes out the vector log's buffer, then replaces
  // "vectors.idx" with the current map. Stops at the first failure.
  io::IoResult<void> flush() override;

  // Grows "vectors.dat" when it is shorter than `required` bytes (see `grown_length`).
  io::IoResult<void> ensure_capacity(std::uint64_t required);

  std::size_t dimension() const { return dimension_; }
  const std::filesystem::path& path() const { return path_; }
  std::shared_ptr<const MmapStorageStats> stats() const { return stats_; }
  // The current length of the mapping, that is of "vectors.dat".
  std::uint64_t mapped_length() const;

 private:
  MmapStorage(std::filesystem::path path, std::size_t dimension, MappedFile data,
              std::unordered_map<std::uint64_t, std::uint64_t> offsets);

  std::uint64_t slot_bytes() const { return 4 * static_cast<std::uint64_t>(dimension_); }
  std::uint64_t record_bytes() const;
  // Calls `read` with the id's slot in the mapping, under the mapping's read lock; false
  // for an unknown id, "Offset out of bounds" when the slot lies outside the data file.
  template <class Read>
  io::IoResult<bool> read_slot(std::uint64_t id, Read&& read) const;

  const std::filesystem::path path_;
  const std::size_t dimension_;

  mutable std::shared_mutex index_mutex_;
  std::unordered_map<std::uint64_t, std::uint64_t> index_;  // id → slot offset

  mutable std::shared_mutex mmap_mutex_;
  MappedFile mmap_;

  std::mutex wal_mutex_;
  std::optional<io::FileWriter> wal_;  // opened by `prepare_append`
  std::atomic<bool> append_ready_{false};

  std::atomic<std::uint64_t> next_offset_;
  std::shared_ptr<MmapStorageStats> stats_;
};

}  // namespace corvane_core::storage
