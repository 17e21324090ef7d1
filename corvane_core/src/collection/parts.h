// The shared state behind every handle of one collection. Private to the collection's
// sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "corvane_core/collection/core.h"
#include "corvane_core/storage/log_payload.h"
#include "corvane_core/storage/mmap.h"
#include "corvane_core/storage/write_lock.h"

namespace corvane_core {

// A store's I/O result as the engine's result (failures become `Io`).
template <class T>
Result<T> io_result(io::IoResult<T> result) {
  if (!result) return tl::unexpected(Error::io(std::move(result.error())));
  return std::move(*result);
}

inline Result<void> io_result(io::IoResult<void> result) {
  if (!result) return tl::unexpected(Error::io(std::move(result.error())));
  return {};
}

struct Collection::Parts {
  Parts(std::filesystem::path path, CollectionConfig config, std::unique_ptr<storage::MmapStorage> vectors,
        std::unique_ptr<storage::LogPayloadStorage> payloads, std::unique_ptr<hnsw::HnswIndex> hnsw_index,
        bool text_index_from_log, std::optional<std::uint64_t> token)
      : path(std::move(path)),
        config(std::move(config)),
        vector_storage(std::move(vectors)),
        payload_storage(std::move(payloads)),
        index(std::move(hnsw_index)),
        text_index_pending(text_index_from_log),
        write_token(token) {}

  // This instance's turn to write the collection's files: no other thread of this
  // instance and no other instance writes them until it ends.
  struct WriteSession {
    std::unique_lock<std::mutex> turn;
    storage::WriteLock lock;
  };

  // Starts a write session, waiting for the one running. Refused (`Storage`) when the
  // directory is gone, or when another instance has written the files since this one
  // read them (its view of them is out of date; opening the collection again gives the
  // current one).
  Result<WriteSession> begin_write();
  // Readies both stores for appending (see their `prepare_append`). The caller is in a
  // write session and holds both stores' write locks.
  Result<void> prepare_stores();
  // Writes "config.json"; the caller is in a write session.
  Result<void> write_config() const;

  // Fills the text index from the payload log when `open` left that for later. Reading
  // every payload (JSON parsing dominates) would cost more than the rest of an open, and
  // nothing reads the text index before the first upsert, so it happens on first use.
  // The caller holds `payload_mutex` (either mode), which keeps the log as it was at open.
  void ensure_text_index();

  const std::filesystem::path path;

  mutable std::shared_mutex config_mutex;
  CollectionConfig config;

  mutable std::shared_mutex vector_mutex;
  std::unique_ptr<storage::MmapStorage> vector_storage;

  mutable std::shared_mutex payload_mutex;
  std::unique_ptr<storage::LogPayloadStorage> payload_storage;

  const std::unique_ptr<hnsw::HnswIndex> index;  // guards itself
  bm25::Bm25Index text_index;                    // guards itself
  std::atomic<bool> text_index_pending;
  std::mutex text_index_build_mutex;

  mutable std::shared_mutex sq8_mutex;
  std::unordered_map<std::uint64_t, QuantizedVector> sq8_cache;

  mutable std::shared_mutex binary_mutex;
  std::unordered_map<std::uint64_t, BinaryQuantizedVector> binary_cache;

  std::mutex write_mutex;
  // The write token of the files as this instance last read or wrote them; none when
  // they were being written while it read them, so that its view may be torn.
  std::optional<std::uint64_t> write_token;  // guarded by write_mutex
};

}  // namespace corvane_core
