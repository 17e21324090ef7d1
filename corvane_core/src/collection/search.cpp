// Upsert and search of a collection.
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "collection/parts.h"
#include "corvane_core/collection/core.h"

namespace corvane_core {

// Validates the whole batch first, then writes each point to the vector store, the mode's
// quantized cache, the payload log, the graph and the text index, then updates point_count,
// flushes both stores and saves the graph. On failure it returns at the first failing point, and
// earlier points of the batch are not undone here.
Result<void> Collection::upsert(std::vector<Point> points) {
  std::size_t dimension;
  StorageMode mode;
  bool metadata_only;
  std::string name;
  {
    // The settings are copied under a shared lock, so config_mutex is not held while the write
    // session is awaited.
    std::shared_lock lock(parts_->config_mutex);
    dimension = parts_->config.dimension;
    mode = parts_->config.storage_mode;
    metadata_only = parts_->config.metadata_only;
    name = parts_->config.name;
  }
  // Metadata-only collections use a separate path that never touches vectors, caches or the graph.
  if (metadata_only) return upsert_metadata_only(std::move(points), name);

  // Checked before any write, so one mismatched point rejects the whole batch: dimension 4 with a
  // 3-float vector gives dimension_mismatch(4, 3).
  for (const Point& point : points) {
    if (point.vector.size() != dimension) {
      return tl::unexpected(Error::dimension_mismatch(dimension, point.vector.size()));
    }
  }
  // Every vector of a dimension-0 collection is empty and has no quantized copy: refused
  // before anything is written rather than after the first vector.
  if (mode != StorageMode::Full && dimension == 0 && !points.empty()) {
    return tl::unexpected(Error::invalid_vector(std::string(kCannotQuantizeEmpty)));
  }

  Parts& parts = *parts_;
  // The write session first: searches of this instance need not wait while another
  // instance finishes its write.
  auto session = parts.begin_write();
  if (!session) return tl::unexpected(session.error());
  // Vector then payload lock, the same order find_hits takes them in shared mode.
  std::unique_lock vectors(parts.vector_mutex);
  std::unique_lock payloads(parts.payload_mutex);
  // Only the cache of the collection's mode is locked; in Full mode this lock stays empty.
  std::unique_lock<std::shared_mutex> cache;
  if (mode == StorageMode::Sq8) cache = std::unique_lock(parts.sq8_mutex);
  if (mode == StorageMode::Binary) cache = std::unique_lock(parts.binary_mutex);
  // prepare_stores needs the write session and both store locks, all of which are held at this
  // point.
  if (auto ready = parts.prepare_stores(); !ready) return ready;
  // Fills the text index from the log as it stood before this batch, before the loop adds or
  // removes any documents.
  parts.ensure_text_index();

  auto write_point = [&](Point& point) -> Result<void> {
    if (auto stored = io_result(parts.vector_storage->store(point.id, point.vector)); !stored) return stored;
    if (mode == StorageMode::Sq8) {
      auto quantized = QuantizedVector::from_f32(point.vector);
      if (!quantized) return tl::unexpected(quantized.error());
      parts.sq8_cache.insert_or_assign(point.id, std::move(*quantized));
    } else if (mode == StorageMode::Binary) {
      auto quantized = BinaryQuantizedVector::from_f32(point.vector);
      if (!quantized) return tl::unexpected(quantized.error());
      parts.binary_cache.insert_or_assign(point.id, std::move(*quantized));
    }
    // A point without payload removes any stored payload, and further down its text document.
    if (!point.payload) {
      (void)parts.payload_storage->remove(point.id);  // a failed delete does not fail the upsert
    } else if (auto stored = io_result(parts.payload_storage->store(point.id, *point.payload)); !stored) {
      return stored;
    }
    // Reached only after the vector and payload stores accepted the point.
    parts.index->insert(point.id, point.vector);
    if (!point.payload) {
      parts.text_index.remove_document(point.id);
    } else if (const std::string text = extract_text_from_payload(*point.payload); !text.empty()) {
      parts.text_index.add_document(point.id, text);
    }
    return {};
  };
  for (Point& point : points) {
    if (auto written = write_point(point); !written) {
      // A buffered delete record must not reach the file after the write lock is gone.
      (void)parts.payload_storage->flush();
      return written;
    }
  }

  {
    std::unique_lock lock(parts.config_mutex);
    // Taken from the vector store after the writes rather than counted from the batch.
    parts.config.point_count = parts.vector_storage->len();
  }
  // Vectors, then payloads, then the graph file under the collection's path; the first failure is
  // returned and the later steps are skipped.
  if (auto flushed = io_result(parts.vector_storage->flush()); !flushed) return flushed;
  if (auto flushed = io_result(parts.payload_storage->flush()); !flushed) return flushed;
  return io_result(parts.index->save(parts.path));
}

// Holds only the payload lock; the count is the number of stored payloads, so a point without
// payload is not counted.
Result<void> Collection::upsert_metadata_only(std::vector<Point> points, const std::string& name) {
  for (const Point& point : points) {
    // Any non-empty vector rejects the whole batch before the write session starts.
    if (!point.vector.empty()) return tl::unexpected(Error::vector_not_allowed(name));
  }
  Parts& parts = *parts_;
  auto session = parts.begin_write();
  if (!session) return tl::unexpected(session.error());
  std::unique_lock payloads(parts.payload_mutex);
  if (auto ready = io_result(parts.payload_storage->prepare_append()); !ready) return ready;
  parts.ensure_text_index();
  for (Point& point : points) {
    if (!point.payload) {
      (void)parts.payload_storage->remove(point.id);
      parts.text_index.remove_document(point.id);
      continue;
    }
    if (auto stored = io_result(parts.payload_storage->store(point.id, *point.payload)); !stored) {
      (void)parts.payload_storage->flush();  // the buffered delete records, as above
      return stored;
    }
    if (const std::string text = extract_text_from_payload(*point.payload); !text.empty()) {
      parts.text_index.add_document(point.id, text);
    }
  }
  {
    std::unique_lock lock(parts.config_mutex);
    parts.config.point_count = parts.payload_storage->ids().size();
  }
  return io_result(parts.payload_storage->flush());
}

// Returns ids, scores, stored vectors and payloads.
Result<std::vector<SearchResult>> Collection::search(std::span<const float> query, std::size_t k) const {
  return find_hits(query, k, true);
}

// Returns ids and scores only; vectors and payloads are not read.
Result<std::vector<SearchResult>> Collection::search_ids(std::span<const float> query, std::size_t k) const {
  return find_hits(query, k, false);
}

Result<std::vector<SearchResult>> Collection::find_hits(std::span<const float> query, std::size_t k,
                                                        bool stored_fields) const {
  {
    std::shared_lock lock(parts_->config_mutex);
    if (parts_->config.metadata_only) return tl::unexpected(Error::search_not_supported(parts_->config.name));
    if (query.size() != parts_->config.dimension) {
      return tl::unexpected(Error::dimension_mismatch(parts_->config.dimension, query.size()));
    }
  }
  // The graph is searched without any store lock, since it guards itself; the store locks are
  // taken only afterwards to filter hits.
  const std::vector<hnsw::ScoredPoint> hits =
      parts_->index->search_with_quality(query, k, hnsw::SearchQuality::standard());

  std::vector<SearchResult> results;
  results.reserve(hits.size());
  std::shared_lock vectors(parts_->vector_mutex);
  std::shared_lock payloads(parts_->payload_mutex);
  for (const hnsw::ScoredPoint& hit : hits) {
    // A hit whose vector cannot be read is left out either way.
    SearchResult result;
    result.point.id = hit.id;
    result.score = hit.score;
    // A hit with no stored vector or a failed read is skipped; a missing or unreadable payload
    // leaves the result's payload empty.
    if (stored_fields) {
      auto vector = parts_->vector_storage->retrieve(hit.id);
      if (!vector || !*vector) continue;
      result.point.vector = std::move(**vector);
      if (auto payload = parts_->payload_storage->retrieve(hit.id)) result.point.payload = std::move(*payload);
    } else if (auto stored = parts_->vector_storage->contains(hit.id); !stored || !*stored) {
      continue;
    }
    results.push_back(std::move(result));
  }
  return results;
}

Result<std::optional<nlohmann::json>> Collection::payload(std::uint64_t id) const {
  std::shared_lock payloads(parts_->payload_mutex);
  // Returns an empty optional when no payload is stored for the id, and an Io error when the read
  // fails.
  return io_result(parts_->payload_storage->retrieve(id));
}

}  // namespace corvane_core
