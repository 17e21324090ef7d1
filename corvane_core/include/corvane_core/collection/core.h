// `Collection`: one collection of f32 vectors with optional JSON payloads, kept in a
// directory of its own:
//   "config.json"                                  the `CollectionConfig`
//   "vectors.dat", "vectors.idx", "vectors.wal"    the full vectors (`MmapStorage`)
//   "payloads.log" (+ "payloads.snapshot")         the payloads (`LogPayloadStorage`)
//   "hnsw.vectors", "hnsw.graph", "id_mappings.bin" the saved HNSW index
//   "hnsw.bin"                                     a marker the engine never writes: only
//                                                  when it exists does `open` load the
//                                                  saved index; otherwise the index starts
//                                                  empty and searches find nothing until
//                                                  points are upserted again.
//   "write.lock"                                   the write lock and write token
//                                                  (storage/write_lock.h)
// Besides these it keeps, in memory only, a BM25 text index over the payloads' text and,
// in storage modes "sq8" and "binary", a quantized copy of each vector.
//
// A `Collection` is a handle: copies share every part, so all handles of one collection
// see the same data; files close when the last handle goes.
//
// Other engine instances may open the same directory. `open` only reads, and takes a
// record cut short at the end of a log (a crash, or another instance appending it right
// now) as the end of that log. Every operation that writes (`upsert`, `flush`,
// `save_config`) does so in a write session: it holds the collection's write lock, and is
// refused (`Storage`) when another instance has written the files since this one read
// them, or when the directory is gone. At the start of a session the logs lose what
// follows their last whole record.
//
// Thread-safe. Each part has its own reader-writer lock. Writes are serialised by the
// write session (a mutex of the instance, then the write lock of the files); searches
// run in parallel with each other and wait for a running upsert. Lock order: write
// session, configuration (never held while waiting for another lock, except its write
// lock at the end of an upsert), vector store, payload log, quantized cache, then the
// index's and the text index's own locks. No thread is started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane_core/collection/types.h"
#include "corvane_core/error.h"
#include "corvane_core/index/bm25.h"
#include "corvane_core/index/hnsw/index.h"
#include "corvane_core/point.h"
#include "corvane_core/quantization.h"

namespace corvane_core {

inline constexpr std::string_view kIndexMarkerFile = "hnsw.bin";

class Collection {
 public:
  // Creates the directory (with its parents) and opens the stores in it, reusing vector
  // and payload files already there; the index, the text index and the caches start
  // empty. Vectors left there of another dimension are refused (`Storage`) before
  // anything is written. Writes "config.json" with `point_count` 0; if that fails the
  // collection is dropped and the error returned (the files stay). The name is the
  // directory's.
  static Result<Collection> create_with_options(const std::filesystem::path& path, std::size_t dimension,
                                                DistanceMetric metric, StorageMode storage_mode);
  // Opens an existing collection without writing to it: "config.json" (unreadable: Io;
  // malformed: Serialization), the vector store and the payload log (Io), and the saved
  // index when "hnsw.bin" exists (a failing load is Io and fails the open). The
  // configuration stays as read, `point_count` included; the caches start empty in every
  // mode. A collection opened while another instance was writing it can be searched but
  // refuses to be written.
  static Result<Collection> open(const std::filesystem::path& path);

  // Writes "config.json" from the configuration, replacing the file atomically.
  Result<void> save_config();
  // Persists everything, stopping at the first failure: `save_config`, the vector store,
  // the payload log's buffer, then the index files.
  Result<void> flush();

  // Writes `points` in order and persists the stores and the index.
  // - Every vector's length is checked first; the first wrong one fails the call with
  //   `DimensionMismatch` and nothing is written. A metadata-only collection refuses any
  //   non-empty vector (`VectorNotAllowed`) and keeps payloads only.
  // - Per point: the vector, its quantized copy (modes "sq8", "binary"), the payload (a
  //   point without one deletes the id's payload), the index (only for an id new to the
  //   index: a known id keeps the vector it was first indexed with, so a re-upserted point
  //   is found and scored by its first vector), then the text index.
  // - A store failure (a failed log append included) ends the call with Io before the
  //   point is indexed: the points before it stay written and indexed, `point_count` is
  //   not updated, nothing is flushed.
  // - `point_count` becomes the number of distinct ids in the vector store; it reaches
  //   "config.json" only through `flush`.
  Result<void> upsert(std::vector<Point> points);

  // At most k hits in the index's order (best first for similarity metrics), each with
  // its stored vector and payload; a hit whose vector cannot be read is left out, one
  // whose payload cannot be read comes without it. A query of the wrong length is
  // `DimensionMismatch`; a metadata-only collection is `SearchNotSupported`.
  Result<std::vector<SearchResult>> search(std::span<const float> query, std::size_t k) const;
  // The same hits, with their ids and scores only: no vector is copied out and no payload
  // read (a caller that needs only some payloads reads them with `payload`).
  Result<std::vector<SearchResult>> search_ids(std::span<const float> query, std::size_t k) const;
  // The payload stored for `id`; none when it has none or the id is unknown. Io when it
  // cannot be read.
  Result<std::optional<nlohmann::json>> payload(std::uint64_t id) const;

  // The strings of a payload, depth first (arrays in order, objects by ascending key),
  // joined with one space; numbers, booleans and null contribute nothing.
  static std::string extract_text_from_payload(const nlohmann::json& payload);

  const std::filesystem::path& path() const;
  // A copy of the current configuration.
  CollectionConfig config() const;
  const hnsw::HnswIndex& index() const;
  // The text index over the stored payloads. After `open` it is built from the payload
  // log on first use (here or by the next upsert), with the result an eager rebuild at
  // open would give.
  const bm25::Bm25Index& text_index() const;
  std::optional<QuantizedVector> sq8_entry(std::uint64_t id) const;
  std::optional<BinaryQuantizedVector> binary_entry(std::uint64_t id) const;
  // Entries in the sq8 and binary caches.
  std::size_t sq8_cache_size() const;
  std::size_t binary_cache_size() const;

 private:
  struct Parts;
  explicit Collection(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

  Result<void> upsert_metadata_only(std::vector<Point> points, const std::string& name);
  // The hits of `search` (with `stored_fields`) or `search_ids`.
  Result<std::vector<SearchResult>> find_hits(std::span<const float> query, std::size_t k, bool stored_fields) const;

  std::shared_ptr<Parts> parts_;
};

}  // namespace corvane_core
