/*
 * Keeps a site's vector collection in step with the database. `rebuild_collection` gathers this
 * run's documents first, then every other embedded chunk that has a stored vector and post, drops
 * the site's points and adds them all. `heal_collection` first asks `collection_out_of_step` for a
 * reason and returns untouched when there is none; otherwise it rebuilds, opening its own store
 * when none is passed. `collection_out_of_step` compares the database's indexable-chunk count with
 * the collection files' point count and index marker, reading no vectors.
 */
#include "commands/index_rebuild.h"

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "logging.h"
#include "vector/collection_files.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::process";

using vector::ChunkDocument;

// Clamps to the uint32 range for progress totals, so a count above 4294967295 reports as
// 4294967295 instead of wrapping.
std::uint32_t as_u32(std::size_t value) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Every other embedded chunk of the site whose embedding and post are stored, in the
// database's chunk order, after this run's documents.
Result<std::vector<ChunkDocument>> rebuild_documents(const storage::db::Database& db, const std::string& site_id,
                                                     std::vector<ChunkDocument> documents) {
  auto chunks = db_err(db.get_chunks_for_site(site_id));
  if (!chunks) return tl::unexpected(chunks.error());
  auto embeddings = db_err(db.get_embeddings_for_site(site_id));
  if (!embeddings) return tl::unexpected(embeddings.error());
  auto posts = db_err(db.get_posts_for_site(site_id));
  if (!posts) return tl::unexpected(posts.error());

  // Ids of this run's documents, so their chunks are not added a second time from the database.
  std::unordered_set<std::string> done;
  for (const auto& document : documents) done.insert(document.id);
  std::unordered_map<std::string, std::vector<float>> vectors;
  // The vectors are moved out of the loaded rows; for a chunk id that repeats, emplace keeps the
  // first one.
  for (auto& embedding : *embeddings) vectors.emplace(std::move(embedding.chunk_id), std::move(embedding.embedding));
  std::unordered_map<std::int64_t, const storage::models::Post*> posts_by_id;
  for (const auto& post : *posts) posts_by_id.emplace(post.id, &post);

  for (auto& chunk : *chunks) {
    // A chunk never marked embedded stays out even when a vector row exists for it.
    if (done.contains(chunk.id) || !chunk.embedded_at) continue;
    auto vector = vectors.find(chunk.id);
    auto post = posts_by_id.find(chunk.post_id);
    // A chunk whose vector or post is not stored gets no document and is left out of the
    // collection.
    if (vector == vectors.end() || post == posts_by_id.end()) continue;
    documents.push_back(ChunkDocument::create(site_id, chunk.post_id, chunk.chunk_index, std::move(chunk.heading),
                                              std::move(chunk.content), post->second->title,
                                              post->second->permalink, std::move(vector->second)));
  }
  return documents;
}

}  // namespace

Result<std::optional<std::string>> collection_out_of_step(const AppHandle& app, const storage::db::Database& db,
                                                          const std::string& site_id) {
  auto indexable = db_err(db.count_indexable_chunks(site_id));
  if (!indexable) return tl::unexpected(indexable.error());

  vector::CollectionFiles files;
  if (auto dir = vector::store_dir(app)) {
    auto read = vector::read_collection_files(*dir, site_id);
    // An unreadable collection is returned as a reason to rebuild, not as an error, so the next
    // run rewrites it.
    if (!read) return fmt::format("its files cannot be read ({})", read.error());
    files = *read;
  }
  if (!files.exists) {
    // No collection and nothing to index is in step: a site without embeddings needs no rebuild.
    if (*indexable == 0) return std::nullopt;
    return fmt::format("the collection is missing while {} chunks are embedded", *indexable);
  }
  // Example: 120 indexable chunks but 70 points (a rebuild cut short inside add_chunks) gives "the
  // collection holds 70 points while 120 chunks are embedded".
  if (files.point_count != static_cast<std::uint64_t>(*indexable)) {
    return fmt::format("the collection holds {} points while {} chunks are embedded", files.point_count, *indexable);
  }
  // An empty collection needs no marker; only one holding points must show that its last write
  // finished.
  if (files.point_count > 0 && !files.has_index_marker) {
    return fmt::format("the collection's last write did not complete (no {} marker)", vector::kIndexMarkerFile);
  }
  return std::nullopt;
}

Result<void> rebuild_collection(const vector::VectorStore& store, const storage::db::Database& db,
                                const std::string& site_id, std::vector<ChunkDocument> run_documents,
                                const ProcessProgress& progress) {
  progress("indexing", 0, 0, "Indexing vectors...");
  auto documents = rebuild_documents(db, site_id, std::move(run_documents));
  if (!documents) return tl::unexpected(documents.error());
  progress("indexing", 0, as_u32(documents->size()), fmt::format("Indexing {} vectors...", documents->size()));

  // Delete comes before add: a failure between them leaves the collection empty or partial, which
  // `collection_out_of_step` reports on the next run so that `heal_collection` repairs it.
  if (auto dropped = store.delete_site_chunks(site_id); !dropped) {
    return tl::unexpected(fmt::format("Failed to clear vector store: {}", dropped.error()));
  }
  if (auto added = store.add_chunks(site_id, *documents); !added) {
    return tl::unexpected(fmt::format("Failed to add to vector store: {}", added.error()));
  }
  logging::info(kTarget, "Rebuilt vector index with all embedded chunks for site {}", site_id);
  return {};
}

Result<void> heal_collection(AppHandle& app, const storage::db::Database& db, const std::string& site_id,
                             std::size_t dimension, const vector::VectorStore* store,
                             const ProcessProgress& progress) {
  auto reason = collection_out_of_step(app, db, site_id);
  if (!reason) return tl::unexpected(reason.error());
  if (!*reason) return {};
  logging::warn(kTarget, "Rebuilding the vector index of site {} from the database: {}", site_id, **reason);

  // Owns a store opened here and keeps it alive until `rebuild_collection` returns, since `store`
  // then points into it.
  std::optional<vector::VectorStore> opened;
  if (store == nullptr) {
    auto fresh = vector::init_store(app, dimension, true);
    if (!fresh) return tl::unexpected(fresh.error().message());
    store = &opened.emplace(std::move(*fresh));
  }
  return rebuild_collection(*store, db, site_id, {}, progress);
}

}  // namespace tavrin::commands
