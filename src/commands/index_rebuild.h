// The site's vector collection as a copy of the database: rebuilt whole from the stored
// embeddings, and checked cheaply against them so that a rebuild cut short (a crash or a
// failed write between dropping the collection and writing it again) is healed by the
// next processing run instead of leaving every search of the site empty.
//
// Runs on the calling thread inside the site's job (engine calls go through the vector
// store's blocking pool); nothing else writes the collection meanwhile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_handle.h"
#include "commands/process_progress.h"
#include "error.h"
#include "storage/db/database.h"
#include "vector/models.h"
#include "vector/store.h"

namespace tavrin::commands {

// Why the site's collection does not hold what a rebuild would write into it, or nullopt
// when it does: it is missing while chunks are embedded, its point count differs from
// the number of embedded chunks with a stored vector and post, or its last write did not
// complete (no index marker). Reads a count from the database and the collection's small
// configuration file, never a vector. Errors: "Database error: {}".
Result<std::optional<std::string>> collection_out_of_step(const AppHandle& app, const storage::db::Database& db,
                                                          const std::string& site_id);

// Drops the site's collection and writes it again: `run_documents` first, then one
// document for every other embedded chunk whose vector and post are stored, in the
// database's chunk order. Reports "Indexing vectors..." and "Indexing {n} vectors...".
// Errors: "Database error: {}", "Failed to clear vector store: {}", "Failed to add to
// vector store: {}".
Result<void> rebuild_collection(const vector::VectorStore& store, const storage::db::Database& db,
                                const std::string& site_id, std::vector<vector::ChunkDocument> run_documents,
                                const ProcessProgress& progress);

// Rebuilds the collection from the database alone when `collection_out_of_step` finds a
// reason (logged), opening a store for `dimension` unless `store` is given; a collection
// in step is left untouched. Errors: those of both functions above and "Vector store
// error: {}".
Result<void> heal_collection(AppHandle& app, const storage::db::Database& db, const std::string& site_id,
                             std::size_t dimension, const vector::VectorStore* store,
                             const ProcessProgress& progress);

}  // namespace tavrin::commands
