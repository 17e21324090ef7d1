/*
 * Carries one prepared post through cleaning, chunking and storage. clean_text_of picks the text
 * to chunk: the Markdown itself, the model's cleaned text, or nothing for a noise-only post.
 * process_single_post counts that text's words and splits it, chunk_rows turns the pieces into
 * rows that all share one creation time, and store_post writes the post's texts and those rows in
 * a single transaction. A noise-only post comes back as skipped before any write; a failed write
 * comes back as the failing step's text followed by the database message, with none of the post's
 * rows changed.
 */
#include "commands/process_post.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "json/json.h"
#include "logging.h"
#include "pipeline/hasher.h"
#include "time/rfc3339.h"
#include "utils/lines.h"
#include "utils/saturate.h"
#include "utils/unicode.h"

namespace tavrin::commands {
namespace {

// The processing job's target: these lines read as part of its run.
constexpr std::string_view kTarget = "tavrin::commands::process";
// At most this many heading lines are quoted in the chunking log line.
constexpr std::size_t kHeadingSampleSize = 3;

// fallback is true only when cleaning was tried and failed, which lets the caller count the post
// as one whose cleaning fell back.
struct CleanText {
  std::string text;
  bool fallback = false;
};

// The text to chunk, or nullopt when the model judged the post noise only.
std::optional<CleanText> clean_text_of(const ai::AIProvider* provider, const PreparedPost& post,
                                       const pipeline::CleanRetry& retry) {
  // Without a provider there is no cleaning step: the Markdown is chunked as it is, and the post
  // does not count as a fallback.
  if (provider == nullptr) return CleanText{post.markdown, false};

  logging::info(kTarget, "Post {} calling LLM for cleaning ({} chars)", post.post_id, post.markdown.size());
  auto cleaned = pipeline::ContentCleaner::clean_post(*provider, post.post_id, post.markdown, retry);
  // An error here is the cleaning call's failure after its retries; the post is still processed,
  // from its raw Markdown, rather than dropped.
  if (!cleaned) {
    logging::warn(kTarget, "Failed to clean post {} after retries: {}, using raw markdown", post.post_id,
                  cleaned.error());
    return CleanText{post.markdown, true};
  }
  // A success that holds no text is the model's noise-only verdict; returning nullopt makes the
  // caller mark the post skipped and write nothing.
  if (!*cleaned) {
    logging::info(kTarget, "Post {} is noise-only, skipping", post.post_id);
    return std::nullopt;
  }
  logging::info(kTarget, "Post {} LLM cleaned: {} -> {} chars", post.post_id, post.markdown.size(),
                (*cleaned)->size());
  return CleanText{std::move(**cleaned), false};
}

void log_chunking(std::int64_t post_id, std::string_view text, std::size_t pieces) {
  std::size_t sections = 0;
  json::Json sample = json::Json::array();
  // A line counts as a section when, after its leading white space is trimmed, it starts with "##
  // " or "### ". The sample takes the first three lines whose trimmed form starts with any '#',
  // but keeps the untrimmed line, so "  # Title" enters the sample with its spaces and is not
  // counted as a section.
  for (auto line : utils::split_lines(text)) {
    auto trimmed = utils::trim_white_space_start(line);
    if (trimmed.starts_with("## ") || trimmed.starts_with("### ")) ++sections;
    if (trimmed.starts_with('#') && sample.size() < kHeadingSampleSize) sample.push_back(std::string(line));
  }
  logging::info(kTarget, "Post {} chunking: {} chars, {} H2/H3 headings -> {} chunks. Sample: {}", post_id,
                text.size(), sections, pieces, json::dump(sample));
}

std::vector<storage::models::Chunk> chunk_rows(std::string_view site_id, std::int64_t post_id,
                                               std::vector<pipeline::chunker::Chunk> pieces,
                                               const std::string& created_at) {
  std::vector<storage::models::Chunk> rows;
  rows.reserve(pieces.size());
  for (auto& piece : pieces) {
    storage::models::Chunk row;
    // Ids are built from site, post and piece index: site "abc", post 42, piece 3 gives
    // "abc_42_3". A re-run therefore creates the same ids, which is why store_post deletes the
    // post's old chunks before it creates these.
    row.id = fmt::format("{}_{}_{}", site_id, post_id, piece.chunk_index);
    row.site_id = std::string(site_id);
    row.post_id = post_id;
    row.chunk_index = utils::saturate_cast<std::int32_t>(piece.chunk_index);
    row.heading = std::move(piece.heading);
    // The hash is taken before the content is moved into the row; the other order would hash a
    // moved-from string.
    row.content_hash = pipeline::ContentHasher::hash(piece.content);
    row.content = std::move(piece.content);
    row.word_count = utils::saturate_cast<std::int32_t>(piece.word_count);
    row.token_count = utils::saturate_cast<std::int32_t>(piece.token_count);
    row.created_at = created_at;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Writes the post's texts and replaces its chunks, all or nothing.
Result<void> store_post(const storage::db::Database& db, std::string_view site_id, const PreparedPost& post,
                        std::string_view clean_text, std::int32_t word_count,
                        const std::vector<storage::models::Chunk>& rows) {
  // Set by whichever write fails, so the returned error names that step rather than only the
  // database message.
  std::optional<std::string> failed_step;
  auto written = db.transaction([&](storage::db::Tx& tx) -> storage::db::DbResult<void> {
    auto saved = tx.update_post_processed_content(site_id, post.post_id, post.markdown, clean_text,
                                                  post.content_hash, word_count);
    if (!saved) {
      failed_step = fmt::format("Failed to save post {}", post.post_id);
      return saved;
    }
    auto deleted = tx.delete_chunks_for_post(site_id, post.post_id);
    if (!deleted) {
      failed_step = "Failed to delete old chunks";
      return deleted;
    }
    for (const auto& row : rows) {
      auto created = tx.create_chunk(row);
      if (!created) {
        failed_step = "Failed to create chunk";
        return created;
      }
    }
    return {};
  });
  if (written) return {};
  // A transaction that could not begin or commit wrote nothing of the post either.
  auto step = failed_step.value_or(fmt::format("Failed to save post {}", post.post_id));
  // For example "Failed to create chunk: " followed by the database's message.
  return tl::unexpected(fmt::format("{}: {}", step, written.error().message));
}

}  // namespace

Result<PostOutcome> process_single_post(const storage::db::Database& db, std::string_view site_id,
                                        const ai::AIProvider* provider, const pipeline::chunker::Chunker& chunker,
                                        const PreparedPost& post, const pipeline::CleanRetry& retry) {
  PostOutcome outcome;
  auto clean = clean_text_of(provider, post, retry);
  // Only the noise-only verdict lands here; nothing has been written for the post.
  if (!clean) {
    outcome.skipped = true;
    return outcome;
  }
  outcome.cleaning_fallback = clean->fallback;

  // The word count is of the text that gets chunked, which is the cleaned text when cleaning
  // succeeded, not the stored Markdown.
  auto word_count = utils::saturate_cast<std::int32_t>(pipeline::chunker::Chunker::count_words(clean->text));
  auto pieces = chunker.chunk(clean->text);
  auto piece_count = pieces.size();
  log_chunking(post.post_id, clean->text, piece_count);

  // Rows are built (and hashed) before the transaction so the shared connection is held
  // only for the writes.
  auto rows = chunk_rows(site_id, post.post_id, std::move(pieces), time::now_rfc3339());
  auto stored = store_post(db, site_id, post, clean->text, word_count, rows);
  if (!stored) return tl::unexpected(std::move(stored.error()));

  logging::info(kTarget, "Post {} saved with {} chunks", post.post_id, piece_count);
  // The number of pieces equals the number of rows just written, since every piece became one row.
  outcome.chunks_created = utils::saturate_cast<std::int32_t>(piece_count);
  return outcome;
}

}  // namespace tavrin::commands
