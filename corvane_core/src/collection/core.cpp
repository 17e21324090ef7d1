#include "corvane_core/collection/core.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include "collection/parts.h"
#include "corvane_core/io/file.h"

namespace corvane_core {

namespace {

using storage::LogPayloadStorage;
using storage::MmapStorage;

bool has_index_marker(const std::filesystem::path& directory) {
  std::error_code error;
  return std::filesystem::exists(directory / kIndexMarkerFile, error);
}

}  // namespace

Result<Collection> Collection::create_with_options(const std::filesystem::path& path, std::size_t dimension,
                                                   DistanceMetric metric, StorageMode storage_mode) {
  if (auto created = io::create_directory_tree(path); !created) return tl::unexpected(Error::io(created.error()));
  CollectionConfig config{collection_name_of(path), dimension, metric, 0, storage_mode, false};
  auto vectors = io_result(MmapStorage::open(path, dimension));
  if (!vectors) return tl::unexpected(vectors.error());
  auto payloads = io_result(LogPayloadStorage::open(path));
  if (!payloads) return tl::unexpected(payloads.error());
  Collection collection(std::make_shared<Parts>(path, std::move(config), std::move(*vectors), std::move(*payloads),
                                                std::make_unique<hnsw::HnswIndex>(dimension, metric), false));
  if (auto saved = collection.save_config(); !saved) return tl::unexpected(saved.error());
  return collection;
}

Result<Collection> Collection::open(const std::filesystem::path& path) {
  auto text = io_result(io::read_file(path / kConfigFile));
  if (!text) return tl::unexpected(text.error());
  auto config = parse_config_json(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!config) return tl::unexpected(config.error());
  auto vectors = io_result(MmapStorage::open(path, config->dimension));
  if (!vectors) return tl::unexpected(vectors.error());
  auto payloads = io_result(LogPayloadStorage::open(path));
  if (!payloads) return tl::unexpected(payloads.error());

  std::unique_ptr<hnsw::HnswIndex> index;
  if (has_index_marker(path)) {
    auto loaded = io_result(hnsw::HnswIndex::load(path, config->dimension, config->metric));
    if (!loaded) return tl::unexpected(loaded.error());
    index = std::move(*loaded);
  } else {
    index = std::make_unique<hnsw::HnswIndex>(config->dimension, config->metric);
  }
  return Collection(std::make_shared<Parts>(path, std::move(*config), std::move(*vectors), std::move(*payloads),
                                            std::move(index), true));
}

Result<void> Collection::save_config() {
  std::shared_lock lock(parts_->config_mutex);
  auto text = render_config_json(parts_->config);
  if (!text) return tl::unexpected(text.error());
  auto out = io::AtomicFileWriter::create(parts_->path / kConfigFile);
  if (!out) return tl::unexpected(Error::io(out.error()));
  out->write_raw(text->data(), text->size());
  return io_result(out->commit());
}

Result<void> Collection::flush() {
  if (auto saved = save_config(); !saved) return saved;
  std::unique_lock vectors(parts_->vector_mutex);
  std::unique_lock payloads(parts_->payload_mutex);
  if (auto flushed = io_result(parts_->vector_storage->flush()); !flushed) return flushed;
  if (auto flushed = io_result(parts_->payload_storage->flush()); !flushed) return flushed;
  return io_result(parts_->index->save(parts_->path));
}

void Collection::Parts::ensure_text_index() {
  if (!text_index_pending.load(std::memory_order_acquire)) return;
  std::lock_guard lock(text_index_build_mutex);
  if (!text_index_pending.load(std::memory_order_relaxed)) return;
  // Payloads that cannot be read are left out, as they are from search results.
  for (std::uint64_t id : payload_storage->ids()) {
    auto payload = payload_storage->retrieve(id);
    if (!payload || !*payload) continue;
    const std::string text = extract_text_from_payload(**payload);
    if (!text.empty()) text_index.add_document(id, text);
  }
  text_index_pending.store(false, std::memory_order_release);
}

const std::filesystem::path& Collection::path() const { return parts_->path; }

CollectionConfig Collection::config() const {
  std::shared_lock lock(parts_->config_mutex);
  return parts_->config;
}

const hnsw::HnswIndex& Collection::index() const { return *parts_->index; }

const bm25::Bm25Index& Collection::text_index() const {
  std::shared_lock lock(parts_->payload_mutex);
  parts_->ensure_text_index();
  return parts_->text_index;
}

std::optional<QuantizedVector> Collection::sq8_entry(std::uint64_t id) const {
  std::shared_lock lock(parts_->sq8_mutex);
  auto found = parts_->sq8_cache.find(id);
  if (found == parts_->sq8_cache.end()) return std::nullopt;
  return found->second;
}

std::optional<BinaryQuantizedVector> Collection::binary_entry(std::uint64_t id) const {
  std::shared_lock lock(parts_->binary_mutex);
  auto found = parts_->binary_cache.find(id);
  if (found == parts_->binary_cache.end()) return std::nullopt;
  return found->second;
}

std::size_t Collection::sq8_cache_size() const {
  std::shared_lock lock(parts_->sq8_mutex);
  return parts_->sq8_cache.size();
}

std::size_t Collection::binary_cache_size() const {
  std::shared_lock lock(parts_->binary_mutex);
  return parts_->binary_cache.size();
}

}  // namespace corvane_core
