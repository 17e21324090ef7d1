// `generate_embeddings`, the last step of processing a site: every stored chunk without
// an embedding is embedded by the configured provider, 50 at a time, its vector stored,
// and, when this run stored any or the collection is out of step with the database, the
// site's vector collection is rebuilt from every embedding stored for the site.
//
// Runs on the calling thread, strictly one batch after another; the caller holds the
// site's job slot, so no second run for the site overlaps. Engine calls go through the
// vector store (blocking pool).
#pragma once

#include <cstdint>
#include <string>

#include "app_handle.h"
#include "commands/process_progress.h"
#include "error.h"
#include "storage/db/database.h"

namespace tavrin::commands {

inline constexpr std::size_t kEmbedBatchSize = 50;
inline constexpr std::uint32_t kEmbedAttempts = 3;

struct EmbedCounts {
  std::int32_t embedded = 0;  // chunks whose embedding was stored and marked in this run
  std::int32_t failed = 0;    // chunks left without embedding by this run

  bool operator==(const EmbedCounts&) const = default;
};

// The text embedded for a chunk: "{heading}\n\n{content}" when it has a heading (even an
// empty one), else the content; the content's ATX heading lines without their closing
// "#"s.
std::string embedding_text(const storage::models::Chunk& chunk);

// Embeds the site's unembedded chunks and rebuilds its collection (also when nothing was
// embedded but `collection_out_of_step` finds a reason). Per-chunk and per-batch failures
// are counted in `failed` and logged. A batch that fails after its retries is tried once
// more one chunk at a time (one attempt each) unless its error would fail any text (a
// refused key, a rate limit); the chunks failing there alone, a reply of the wrong
// length, a chunk the reply carries no vector for, a vector whose length differs from the
// provider's dimension ("Embedding has {} values but the collection expects {} (model
// {})", nothing stored), a chunk whose post is gone and a failed embedding write leave
// their chunks unembedded for the next run. Each batch's writes are one transaction.
// Errors end the step: the provider lookup's or availability check's text, "Database
// error: {}", "Vector store error: {}", "Failed to clear vector store: {}", "Failed to add
// to vector store: {}".
Result<EmbedCounts> generate_embeddings(AppHandle& app, const storage::db::Database& db, const std::string& site_id,
                                        const ProcessProgress& progress, const ProcessOptions& options = {});

}  // namespace tavrin::commands
