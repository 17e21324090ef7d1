// Repository of table chunks.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {
namespace {

// Column positions follow the SELECT lists in this file, so a query that reorders its columns must
// change this mapping too; the nullable columns use the opt_ readers.
models::Chunk row_to_chunk(RowReader& row) {
  models::Chunk chunk;
  chunk.id = row.text(0);
  chunk.site_id = row.text(1);
  chunk.post_id = row.i64(2);
  chunk.chunk_index = row.i32(3);
  chunk.heading = row.opt_text(4);
  chunk.content = row.text(5);
  chunk.content_hash = row.text(6);
  chunk.word_count = row.i32(7);
  chunk.token_count = row.opt_i32(8);
  chunk.embedding_model = row.opt_text(9);
  chunk.embedded_at = row.opt_text(10);
  chunk.created_at = row.text(11);
  return chunk;
}

}  // namespace

// Upsert keyed on (site_id, post_id, chunk_index). Saving the same position again rewrites
// heading, content, hash and counts, while the existing row keeps its id, embedding_model,
// embedded_at and created_at.
DbResult<void> Repositories::create_chunk(const models::Chunk& k) const {
  return run([&](Connection& c) {
    return c.execute(
        "INSERT INTO chunks (id, site_id, post_id, chunk_index, heading, content, content_hash, word_count, "
        "token_count, embedding_model, embedded_at, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
        "ON CONFLICT(site_id, post_id, chunk_index) DO UPDATE SET "
        "heading = excluded.heading, content = excluded.content, content_hash = excluded.content_hash, "
        "word_count = excluded.word_count, token_count = excluded.token_count",
        k.id, k.site_id, k.post_id, k.chunk_index, k.heading, k.content, k.content_hash, k.word_count,
        k.token_count, k.embedding_model, k.embedded_at, k.created_at);
  });
}

// Ordered by post and then by position within the post, so each post's chunks come back in
// sequence.
DbResult<std::vector<models::Chunk>> Repositories::get_chunks_for_site(std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_all(
        "SELECT id, site_id, post_id, chunk_index, heading, content, content_hash, word_count, token_count, "
        "embedding_model, embedded_at, created_at FROM chunks WHERE site_id = ?1 ORDER BY post_id, chunk_index",
        row_to_chunk, site_id);
  });
}

// A NULL embedded_at marks a chunk as not yet embedded; update_chunk_embedding_status clears that
// mark.
DbResult<std::vector<models::Chunk>> Repositories::get_unembedded_chunks(std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_all(
        "SELECT id, site_id, post_id, chunk_index, heading, content, content_hash, word_count, token_count, "
        "embedding_model, embedded_at, created_at FROM chunks WHERE site_id = ?1 AND embedded_at IS NULL "
        "ORDER BY post_id, chunk_index",
        row_to_chunk, site_id);
  });
}

// The inner joins count a chunk only when it is marked embedded, has a row in chunk_embeddings and
// its post still exists in posts for the same site.
DbResult<std::int64_t> Repositories::count_indexable_chunks(std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_i64(
        "SELECT COUNT(*) FROM chunks c "
        "JOIN chunk_embeddings e ON e.chunk_id = c.id "
        "JOIN posts p ON p.site_id = c.site_id AND p.id = c.post_id "
        "WHERE c.site_id = ?1 AND c.embedded_at IS NOT NULL",
        site_id);
  });
}

// Matches by chunk id alone and records the model and time together, which moves the chunk out of
// get_unembedded_chunks.
DbResult<void> Repositories::update_chunk_embedding_status(std::string_view chunk_id, std::string_view model,
                                                           std::string_view embedded_at) const {
  return run([&](Connection& c) {
    return c.execute("UPDATE chunks SET embedding_model = ?1, embedded_at = ?2 WHERE id = ?3", model, embedded_at,
                     chunk_id);
  });
}

// Removes every chunk of one post within one site, whatever their positions.
DbResult<void> Repositories::delete_chunks_for_post(std::string_view site_id, std::int64_t post_id) const {
  return run([&](Connection& c) {
    return c.execute("DELETE FROM chunks WHERE site_id = ?1 AND post_id = ?2", site_id, post_id);
  });
}

DbResult<void> Repositories::delete_chunks_for_site(std::string_view site_id) const {
  // Removes every chunk of the site in one statement.
  return run([&](Connection& c) { return c.execute("DELETE FROM chunks WHERE site_id = ?1", site_id); });
}

}  // namespace tavrin::storage::db
