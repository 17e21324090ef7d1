// Repository of table chunk_embeddings.
#include "storage/db/repositories.h"
#include "storage/models/embedding_blob.h"

namespace tavrin::storage::db {
namespace {

// Column positions follow the SELECT lists in this file: chunk_id, embedding, model, dimension,
// created_at. A read error is kept in the reader and fails the query after this returns.
models::ChunkEmbedding row_to_embedding(RowReader& row) {
  models::ChunkEmbedding embedding;
  embedding.chunk_id = row.text(0);
  embedding.embedding = models::decode_embedding(row.blob_view(1));
  embedding.model = row.text(2);
  embedding.dimension = row.i32(3);
  embedding.created_at = row.text(4);
  return embedding;
}

}  // namespace

DbResult<void> Repositories::create_chunk_embedding(const models::ChunkEmbedding& e) const {
  // Encoded before the lock is taken; `Blob{blob}` marks the bytes for binding as a BLOB rather
  // than as text.
  auto blob = models::encode_embedding(e.embedding);
  return run([&](Connection& c) {
    // An upsert keyed on chunk_id: storing an embedding for a chunk that already has one replaces
    // its embedding, model, dimension and created_at instead of failing on the conflict.
    return c.execute(
        "INSERT INTO chunk_embeddings (chunk_id, embedding, model, dimension, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(chunk_id) DO UPDATE SET embedding = excluded.embedding, model = excluded.model, "
        "dimension = excluded.dimension, created_at = excluded.created_at",
        e.chunk_id, Blob{blob}, e.model, e.dimension, e.created_at);
  });
}

DbResult<std::optional<models::ChunkEmbedding>> Repositories::get_chunk_embedding(std::string_view chunk_id) const {
  return run([&](Connection& c) {
    return c.query_optional(
        "SELECT chunk_id, embedding, model, dimension, created_at FROM chunk_embeddings WHERE chunk_id = ?1",
        row_to_embedding, chunk_id);
  });
}

DbResult<std::vector<models::ChunkEmbedding>> Repositories::get_embeddings_for_site(std::string_view site_id) const {
  return run([&](Connection& c) {
    // The join keeps only embeddings whose chunk row has `site_id` equal to ?1, matching
    // chunk_embeddings.chunk_id to chunks.id.
    return c.query_all(
        "SELECT e.chunk_id, e.embedding, e.model, e.dimension, e.created_at FROM chunk_embeddings e "
        "INNER JOIN chunks ON e.chunk_id = chunks.id WHERE chunks.site_id = ?1",
        row_to_embedding, site_id);
  });
}

DbResult<void> Repositories::delete_embeddings_for_site(std::string_view site_id) const {
  return run([&](Connection& c) {
    // Selects by site through the chunks table, the same way `get_embeddings_for_site` does, so
    // both cover the same set of rows.
    return c.execute("DELETE FROM chunk_embeddings WHERE chunk_id IN (SELECT id FROM chunks WHERE site_id = ?1)",
                     site_id);
  });
}

}  // namespace tavrin::storage::db
