// `VectorStore` is the application's only access to the vector engine: the directory
// "vectors" in the application data directory, holding one Cosine collection per site
// ("chunks_" + the site id with '-' turned into '_'), whose points carry a chunk's
// embedding and its `ChunkDocument` payload.
//
// A store lives for one operation: `init_store` opens a fresh engine over the directory
// and loads every collection in it, the operation uses it, then drops it. Every engine
// call runs on the runtime's blocking pool and the caller waits for it; each call holds
// its own reference to the engine, so the store may be dropped while one still runs.
// A store may be used from several threads at once (the engine locks itself), and the
// stores of several operations may be open at once over one directory: the engine never
// lets two of them write one collection at the same time, and loading a collection
// another store is writing reads it without disturbing that write. Only the embedding
// step writes points, inside its site's job.
//
// A store reads each hit's payload once: the searches of one operation meet the same
// points again and again, so it keeps what it read (per collection, until it writes or
// removes that collection itself; the engine instance sees no other store's writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.h"
#include "error.h"
#include "storage/db/database.h"
#include "vector/models.h"

namespace corvane_core {
class Database;
}

namespace tavrin::vector {

// The name of the directory that holds the collections, inside the application data
// directory.
inline constexpr std::string_view kStoreDirName = "vectors";
// The file that lets a reopened collection load its saved index; its whole content.
inline constexpr std::string_view kIndexMarkerFile = "hnsw.bin";
inline constexpr std::string_view kIndexMarkerContent = "marker";
// The index file the engine writes; the marker is written only once it exists.
inline constexpr std::string_view kIndexGraphFile = "hnsw.graph";

class VectorStore {
 public:
  // "chunks_{site id}" with every '-' replaced by '_'.
  static std::string collection_name(std::string_view site_id);

  // Creates the site's collection (the store's dimension, Cosine) unless it is open
  // already, whatever that one's dimension. Error: the engine's text.
  Result<void> ensure_site_table(std::string_view site_id) const;

  // Writes `chunks` as points 0, 1, 2, ... of the site's collection (created when
  // missing) in one upsert followed by a flush, then writes the index marker when the
  // engine has saved its graph and no marker exists yet. An empty list does nothing.
  // Errors: the engine's text (a vector of the wrong length writes nothing),
  // "Collection not found", "Failed to create hnsw.bin marker: {}" (the points stay).
  Result<void> add_chunks(std::string_view site_id, const std::vector<ChunkDocument>& chunks) const;

  // At most `limit` hits, best first, from one search for 2 × limit points; hits without
  // payload and hits of the excluded posts are left out (no second search is made). A
  // site without a collection gives none. Error: the engine's text.
  Result<std::vector<ChunkSearchResult>> search_chunks(std::string_view site_id, std::vector<float> query,
                                                       std::size_t limit,
                                                       std::vector<std::int64_t> exclude_post_ids) const;

  // Removes the site's collection with its files, also when it is not open because it
  // failed to load. Nothing to remove is success. Errors: the engine's text when the
  // files cannot be removed, "Task join error: {}".
  Result<void> delete_site_chunks(std::string_view site_id) const;

  const std::filesystem::path& path() const { return path_; }
  std::size_t dimension() const { return dimension_; }

 private:
  friend tl::expected<VectorStore, CommandError> init_store(const AppHandle& app, std::size_t dimension, bool create);

  VectorStore(std::filesystem::path path, std::shared_ptr<corvane_core::Database> db, std::size_t dimension);

  // Opens the engine on `path` and loads its collections (a load failure is only logged).
  static Result<VectorStore> open(std::filesystem::path path, std::size_t dimension);

  Result<void> write_index_marker(const std::string& collection) const;

  // The documents this store's searches have read, by collection and point id.
  struct DocumentCache;

  std::filesystem::path path_;
  std::shared_ptr<corvane_core::Database> db_;
  std::size_t dimension_;
  std::shared_ptr<DocumentCache> documents_;
};

// Opens the store in "{app data dir}/vectors" for collections of `dimension` values.
// With `create` the directory is made when missing; without it a missing directory fails
// and nothing is created. Errors, all of the vector-store kind ("Vector store error:
// {}"): "No app data dir: {}", "Failed to create dir: {}", "Vector store not initialized.
// Please process and embed content first.", the engine's text, "Task join error: {}".
tl::expected<VectorStore, CommandError> init_store(const AppHandle& app, std::size_t dimension, bool create);

// The embedding dimension the stored settings "ai_provider" and "ai_embedding_model"
// imply, without building a provider. Provider words are matched exactly ("openai",
// "anthropic", "gemini", "ollama"); anything else, unset or unreadable gives 1536.
std::size_t get_dimension_from_provider(const storage::db::Database& db);

}  // namespace tavrin::vector
