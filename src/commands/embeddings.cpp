#include "commands/embeddings.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "ai/configured_provider.h"
#include "commands/index_rebuild.h"
#include "logging.h"
#include "pipeline/chunker.h"
#include "time/rfc3339.h"
#include "utils/saturate.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::process";

using storage::models::Chunk;
using vector::ChunkDocument;

// What a document needs of a chunk's post.
struct PostLink {
  std::string title;
  std::string permalink;
};

// One batch's outcome, counted only once its transaction committed.
struct BatchOutcome {
  std::vector<ChunkDocument> documents;
  std::int32_t failed = 0;
};

// Stores the batch's vectors and marks its chunks, in one transaction. Posts are looked
// up once per post id for the whole step (the job slot keeps them in place). A database
// error other than a failed embedding write rolls the batch back and ends the step.
Result<BatchOutcome> store_batch(const storage::db::Database& db, const std::string& site_id,
                                 std::span<const Chunk> chunks, ai::EmbeddingBatch vectors,
                                 const ai::AIProvider& provider,
                                 std::unordered_map<std::int64_t, std::optional<PostLink>>& posts) {
  auto model = std::string(provider.name());
  const std::size_t expected = provider.embedding_dimension();
  auto dimension = static_cast<std::int32_t>(expected);
  auto created_at = time::now_rfc3339();
  BatchOutcome outcome;
  std::optional<std::size_t> refused_length;  // logged once per batch, not once per chunk
  auto written = db.transaction([&](storage::db::Tx& tx) -> storage::db::DbResult<void> {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const Chunk& chunk = chunks[i];
      auto cached = posts.find(chunk.post_id);
      if (cached == posts.end()) {
        auto post = tx.get_post(site_id, chunk.post_id);
        if (!post) return tl::unexpected(std::move(post.error()));
        std::optional<PostLink> link;
        if (*post) link = PostLink{std::move((*post)->title), std::move((*post)->permalink)};
        cached = posts.emplace(chunk.post_id, std::move(link)).first;
      }
      if (!cached->second) {
        ++outcome.failed;
        continue;
      }
      if (!vectors[i]) {
        // The reply carried nothing for this text: the chunk stays unembedded.
        logging::warn(kTarget, "No embedding returned for chunk {}", chunk.id);
        ++outcome.failed;
        continue;
      }
      if (vectors[i]->size() != expected) {
        // Stored, it would be marked embedded and then break every rebuild of the collection.
        if (refused_length != vectors[i]->size()) {
          logging::error(kTarget, "Embedding has {} values but the collection expects {} (model {})",
                         vectors[i]->size(), expected, provider.embedding_model());
          refused_length = vectors[i]->size();
        }
        ++outcome.failed;
        continue;
      }
      auto stored = tx.create_chunk_embedding({chunk.id, *vectors[i], model, dimension, created_at});
      if (!stored) {
        logging::error(kTarget, "Failed to save embedding: {}", stored.error().message);
        ++outcome.failed;
        continue;
      }
      if (auto marked = tx.update_chunk_embedding_status(chunk.id, model, created_at); !marked) return marked;
      outcome.documents.push_back(ChunkDocument::create(site_id, chunk.post_id, chunk.chunk_index, chunk.heading,
                                                        chunk.content, cached->second->title,
                                                        cached->second->permalink, std::move(*vectors[i])));
    }
    return {};
  });
  if (!written) return tl::unexpected(CommandError::database(written.error().message).message());
  return outcome;
}

// The chunks of a failed batch that got their vector when tried one at a time.
struct SingleTries {
  std::vector<Chunk> chunks;
  ai::EmbeddingBatch vectors;  // one per chunk above
  std::int32_t failed = 0;     // chunks of the batch left without a vector
};

// A batch error that says nothing about its texts: every single try would fail the same.
// A batch's time-out is not one of them: a slow batch can be quick text by text.
bool fails_every_text(std::string_view error) {
  return utils::is_non_retryable(error) || utils::is_rate_limited(error);
}

// Tries the chunks of a batch that failed after its retries once more, one request each,
// so that a chunk the provider refuses fails alone instead of holding up the others. Not
// for a lone chunk or after a batch error no text could cure; stops at the first such
// error of a single try, or its time-out (the service no longer answers).
SingleTries embed_one_at_a_time(const ai::AIProvider& provider, std::span<const Chunk> chunks,
                                const std::vector<std::string>& texts, std::size_t batch,
                                std::string_view batch_error, const ProcessOptions& options) {
  SingleTries tries;
  if (chunks.size() < 2 || fails_every_text(batch_error)) {
    tries.failed = utils::saturate_cast<std::int32_t>(chunks.size());
    return tries;
  }
  logging::info(kTarget, "Retrying batch {} one chunk at a time", batch);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto vectors = utils::with_retry_timeout(
        fmt::format("Embed chunk {}", chunks[i].id), 1, options.embed_attempt_timeout,
        [&](const utils::CallLimits& limits) { return provider.embed({texts[i]}, limits); }, options.embed_sleep);
    if (vectors && vectors->size() == 1) {
      tries.chunks.push_back(chunks[i]);
      tries.vectors.push_back(std::move(vectors->front()));
      continue;
    }
    ++tries.failed;
    if (vectors) {
      logging::error(kTarget, "Failed to embed chunk {}: {} vectors for one text", chunks[i].id, vectors->size());
      continue;
    }
    logging::error(kTarget, "Failed to embed chunk {}: {}", chunks[i].id, vectors.error());
    if (fails_every_text(vectors.error()) || vectors.error() == "timeout") {
      logging::warn(kTarget, "Stopped retrying batch {} one chunk at a time: {}", batch, vectors.error());
      tries.failed += utils::saturate_cast<std::int32_t>(chunks.size() - i - 1);
      break;
    }
  }
  return tries;
}

}  // namespace

std::string embedding_text(const Chunk& chunk) {
  // The section's own heading line opens its content; its closing "#"s would only add
  // noise to the vector.
  auto content = pipeline::chunker::Chunker::without_closing_hashes(chunk.content);
  if (!chunk.heading) return content;
  return fmt::format("{}\n\n{}", *chunk.heading, content);
}

Result<EmbedCounts> generate_embeddings(AppHandle& app, const storage::db::Database& db, const std::string& site_id,
                                        const ProcessProgress& progress, const ProcessOptions& options) {
  progress("embedding", 0, 0, "Starting embedding generation...");
  auto provider = ai::get_configured_provider(db, options.endpoints);
  if (!provider) return tl::unexpected(provider.error().message());
  if (auto available = (*provider)->check_availability(); !available) return tl::unexpected(available.error());

  auto chunks = db_err(db.get_unembedded_chunks(site_id));
  if (!chunks) return tl::unexpected(chunks.error());
  if (chunks->empty()) {
    logging::info(kTarget, "No chunks to embed");
    if (auto healed = heal_collection(app, db, site_id, (*provider)->embedding_dimension(), nullptr, progress);
        !healed) {
      return tl::unexpected(healed.error());
    }
    return EmbedCounts{};
  }
  const std::size_t total = chunks->size();
  logging::info(kTarget, "Found {} chunks to embed", total);

  auto store = vector::init_store(app, (*provider)->embedding_dimension(), true);
  if (!store) return tl::unexpected(store.error().message());

  EmbedCounts counts;
  std::vector<ChunkDocument> documents;
  std::unordered_map<std::int64_t, std::optional<PostLink>> posts;
  auto record = [&](std::span<const Chunk> embedded, ai::EmbeddingBatch vectors) -> Result<void> {
    auto stored = store_batch(db, site_id, embedded, std::move(vectors), **provider, posts);
    if (!stored) return tl::unexpected(stored.error());
    counts.embedded += utils::saturate_cast<std::int32_t>(stored->documents.size());
    counts.failed += stored->failed;
    std::move(stored->documents.begin(), stored->documents.end(), std::back_inserter(documents));
    progress("embedding", utils::saturate_cast<std::uint32_t>(counts.embedded),
             utils::saturate_cast<std::uint32_t>(total), fmt::format("Embedded {}/{} chunks", counts.embedded, total));
    return {};
  };
  for (std::size_t start = 0, batch = 0; start < total; start += kEmbedBatchSize, ++batch) {
    std::span<const Chunk> slice(chunks->data() + start, std::min(kEmbedBatchSize, total - start));
    logging::info(kTarget, "Embedding batch {}: {} chunks", batch + 1, slice.size());
    std::vector<std::string> texts;
    texts.reserve(slice.size());
    for (const auto& chunk : slice) texts.push_back(embedding_text(chunk));

    auto vectors = utils::with_retry_timeout(
        fmt::format("Embed batch {}", batch), kEmbedAttempts, options.embed_attempt_timeout,
        [&](const utils::CallLimits& limits) { return (*provider)->embed(texts, limits); }, options.embed_sleep);
    if (!vectors) {
      logging::error(kTarget, "Failed to embed batch {} after retries: {}", batch, vectors.error());
      auto single = embed_one_at_a_time(**provider, slice, texts, batch, vectors.error(), options);
      counts.failed += single.failed;
      if (single.chunks.empty()) continue;
      if (auto recorded = record(single.chunks, std::move(single.vectors)); !recorded) {
        return tl::unexpected(recorded.error());
      }
      continue;
    }
    if (vectors->size() != slice.size()) {
      logging::warn(kTarget, "Embedding count mismatch in batch {}: expected {}, got {}", batch, slice.size(),
                    vectors->size());
      counts.failed += utils::saturate_cast<std::int32_t>(slice.size());
      continue;
    }
    if (auto recorded = record(slice, std::move(*vectors)); !recorded) return tl::unexpected(recorded.error());
  }

  auto indexed = documents.empty()
                     ? heal_collection(app, db, site_id, store->dimension(), &*store, progress)
                     : rebuild_collection(*store, db, site_id, std::move(documents), progress);
  if (!indexed) return tl::unexpected(indexed.error());
  return counts;
}

}  // namespace tavrin::commands
