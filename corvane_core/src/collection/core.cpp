/*
 * Creates and opens on-disk collections and runs their writes under the collection's write lock
 * and write token. `create_with_options` takes the lock, renews the token and opens both stores
 * for writing. `open` only reads, and keeps a token only when no writer touched the files while it
 * read. Every later write goes through `Parts::begin_write`, which re-takes the lock, refuses a
 * token some other instance has replaced and renews it. The text index is built lazily from the
 * payloads on first use, and the SQ8 and binary caches are read under their own shared locks.
 */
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
using storage::WriteLock;

// A failed existence check counts as no marker, so `open` then starts from an empty index.
bool has_index_marker(const std::filesystem::path& directory) {
  std::error_code error;
  return std::filesystem::exists(directory / kIndexMarkerFile, error);
}

}  // namespace

Result<Collection> Collection::create_with_options(const std::filesystem::path& path, std::size_t dimension,
                                                   DistanceMetric metric, StorageMode storage_mode) {
  if (auto created = io::create_directory_tree(path); !created) return tl::unexpected(Error::io(created.error()));
  CollectionConfig config{collection_name_of(path), dimension, metric, 0, storage_mode, false};
  // The lock is held until this function returns, so no other instance writes the directory while
  // the stores are opened and the config is written.
  auto lock = io_result(WriteLock::acquire(path));
  if (!lock) return tl::unexpected(lock.error());
  // Vectors of another length in the slots would be read back as this collection's.
  auto leftover = io_result(MmapStorage::logged_dimension(path));
  if (!leftover) return tl::unexpected(leftover.error());
  if (*leftover && **leftover != dimension) {
    return tl::unexpected(Error::storage("Collection '" + config.name + "' has leftover vectors of dimension " +
                                         std::to_string(**leftover) + ", not " + std::to_string(dimension) +
                                         "; delete it first"));
  }
  // The token is renewed before `MmapStorage::open` and `LogPayloadStorage::open` create or trim
  // any file, so an instance that read under the old token will see the change.
  auto token = io_result(lock->renew());
  if (!token) return tl::unexpected(token.error());
  auto vectors = io_result(MmapStorage::open(path, dimension));
  if (!vectors) return tl::unexpected(vectors.error());
  auto payloads = io_result(LogPayloadStorage::open(path));
  if (!payloads) return tl::unexpected(payloads.error());
  Collection collection(std::make_shared<Parts>(path, std::move(config), std::move(*vectors), std::move(*payloads),
                                                std::make_unique<hnsw::HnswIndex>(dimension, metric), false, *token));
  if (auto saved = collection.parts_->write_config(); !saved) return tl::unexpected(saved.error());
  return collection;
}

Result<Collection> Collection::open(const std::filesystem::path& path) {
  // Another instance may be writing the files meanwhile; this one must not write over
  // what it read unless nobody wrote while it read and nobody writes until it does.
  auto before = WriteLock::observe(path);
  auto text = io_result(io::read_file(path / kConfigFile));
  if (!text) return tl::unexpected(text.error());
  auto config = parse_config_json(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!config) return tl::unexpected(config.error());
  auto vectors = io_result(MmapStorage::open_existing(path, config->dimension));
  if (!vectors) return tl::unexpected(vectors.error());
  auto payloads = io_result(LogPayloadStorage::open_existing(path));
  if (!payloads) return tl::unexpected(payloads.error());

  std::unique_ptr<hnsw::HnswIndex> index;
  if (has_index_marker(path)) {
    auto loaded = io_result(hnsw::HnswIndex::load(path, config->dimension, config->metric));
    if (!loaded) return tl::unexpected(loaded.error());
    index = std::move(*loaded);
  } else {
    index = std::make_unique<hnsw::HnswIndex>(config->dimension, config->metric);
  }
  auto after = WriteLock::observe(path);
  std::optional<std::uint64_t> token;
  // Example: before {token 7, not held} and after {token 7} keep token 7. A lock held at the
  // start, a changed token or either observation failing leaves none, so `begin_write` refuses
  // every write until the collection is reopened.
  if (before && after && !before->held && before->token == after->token) token = before->token;
  return Collection(std::make_shared<Parts>(path, std::move(*config), std::move(*vectors), std::move(*payloads),
                                            std::move(index), true, token));
}

Result<void> Collection::save_config() {
  auto session = parts_->begin_write();
  if (!session) return tl::unexpected(session.error());
  return parts_->write_config();
}

Result<void> Collection::flush() {
  auto session = parts_->begin_write();
  if (!session) return tl::unexpected(session.error());
  // Vector then payload mutex, the order any other code taking both must also use. Both stay held
  // until every step below has finished.
  std::unique_lock vectors(parts_->vector_mutex);
  std::unique_lock payloads(parts_->payload_mutex);
  // Stores opened with `open_existing` have no writer yet, so they are made appendable before
  // anything is flushed.
  if (auto ready = parts_->prepare_stores(); !ready) return ready;
  // Each step stops the flush at its first failure, leaving the later files as they were.
  if (auto saved = parts_->write_config(); !saved) return saved;
  if (auto flushed = io_result(parts_->vector_storage->flush()); !flushed) return flushed;
  if (auto flushed = io_result(parts_->payload_storage->flush()); !flushed) return flushed;
  return io_result(parts_->index->save(parts_->path));
}

Result<Collection::Parts::WriteSession> Collection::Parts::begin_write() {
  // Held for the whole session, so one instance's writers follow one another before they contend
  // for the file lock.
  std::unique_lock turn(write_mutex);
  // Reads the name under `config_mutex` only when an error message needs it.
  auto name = [this] {
    std::shared_lock lock(config_mutex);
    return config.name;
  };
  auto lock = WriteLock::acquire(path);
  if (!lock) {
    if (lock.error().kind() == io::IoErrorKind::NotFound) {
      return tl::unexpected(Error::storage("Collection '" + name() + "' no longer exists on disk"));
    }
    return tl::unexpected(Error::io(lock.error()));
  }
  // An empty token, from an `open` that saw another writer, is refused in the same way as a token
  // some other instance has changed.
  if (!write_token || lock->token() != *write_token) {
    return tl::unexpected(Error::storage("Collection '" + name() +
                                         "' was written by another instance since it was opened; open it again"));
  }
  auto token = io_result(lock->renew());
  if (!token) return tl::unexpected(token.error());
  // Stores the renewed token so that this instance's next `begin_write` matches the file again.
  write_token = *token;
  // Dropping the session releases the flock and then `write_mutex`.
  return WriteSession{std::move(turn), std::move(*lock)};
}

Result<void> Collection::Parts::prepare_stores() {
  if (auto ready = io_result(vector_storage->prepare_append()); !ready) return ready;
  return io_result(payload_storage->prepare_append());
}

Result<void> Collection::Parts::write_config() const {
  std::shared_lock lock(config_mutex);
  auto text = render_config_json(config);
  if (!text) return tl::unexpected(text.error());
  // The new config replaces the old file only on `commit`, so a failure before it leaves the old
  // config in place.
  auto out = io::AtomicFileWriter::create(path / kConfigFile);
  if (!out) return tl::unexpected(Error::io(out.error()));
  out->write_raw(text->data(), text->size());
  return io_result(out->commit());
}

void Collection::Parts::ensure_text_index() {
  // Double-checked: the acquire load skips the mutex once the build is done. The release store
  // below publishes the built index to those readers.
  if (!text_index_pending.load(std::memory_order_acquire)) return;
  std::lock_guard lock(text_index_build_mutex);
  if (!text_index_pending.load(std::memory_order_relaxed)) return;
  // Payloads that cannot be read are left out, as they are from search results.
  for (std::uint64_t id : payload_storage->ids()) {
    auto payload = payload_storage->retrieve(id);
    if (!payload || !*payload) continue;
    const std::string text = extract_text_from_payload(**payload);
    // Payloads that yield no text add no document.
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
  // Returns a copy of the cached entry, so it stays valid after the lock is released.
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
