// `process_single_post` carries one prepared post of a processing run through its middle
// step: optional cleaning by the chat model, then storing the post's Markdown, clean
// text, hash and word count and replacing its chunks with the pieces of the clean text.
// Embedding the new chunks is a later step of the run.
//
// Thread-safety: the processing job calls it for up to five posts at once from worker
// threads, all sharing one database handle, one provider and one chunker (all read-only
// or internally locked). Each call touches only its own post's rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "error.h"
#include "pipeline/chunker.h"
#include "pipeline/cleaner.h"
#include "storage/db/database.h"

namespace tavrin::commands {

// One post chosen for processing: its Markdown converted from the stored HTML and the
// Markdown's content hash.
struct PreparedPost {
  std::string markdown;
  std::string content_hash;  // ContentHasher::hash(markdown)
  std::int64_t post_id = 0;
};

// What became of a post that `process_single_post` did not fail.
struct PostOutcome {
  std::int32_t chunks_created = 0;  // chunk rows written for the post
  bool skipped = false;             // judged noise only: nothing was written
  bool cleaning_fallback = false;   // cleaning failed after its retries; the Markdown was used

  bool operator==(const PostOutcome&) const = default;
};

// Processes `post` of site `site_id`. With a `provider` the Markdown is cleaned first (a
// final failure falls back to the Markdown and sets `cleaning_fallback`; a noise-only
// answer returns `skipped` and writes nothing); without one the Markdown is the clean
// text. The post's Markdown, clean text, hash and word count, the removal of its old
// chunks (and, by cascade, their embeddings) and the new chunk rows are written in one
// transaction: on an error ("Failed to save post {id}: {db}", "Failed to delete old
// chunks: {db}" or "Failed to create chunk: {db}") nothing of the post has changed, so
// its stored hash still differs and the next run processes it again.
Result<PostOutcome> process_single_post(const storage::db::Database& db, std::string_view site_id,
                                        const ai::AIProvider* provider, const pipeline::chunker::Chunker& chunker,
                                        const PreparedPost& post, const pipeline::CleanRetry& retry = {});

}  // namespace tavrin::commands
