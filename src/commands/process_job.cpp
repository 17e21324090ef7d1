/*
 * Runs a site's processing in three steps. prepare_posts converts each stored post's HTML to
 * Markdown and sets aside posts that are too short or unchanged. process_posts runs
 * process_single_post on the rest concurrently through for_each_bounded. generate_embeddings
 * embeds waiting chunks. process_and_embed_internal chains the steps and returns early when no
 * post changed and nothing waits for embedding. Otherwise it folds the counts into a
 * ProcessAndEmbedResult whose error field carries warnings, not failures. Progress goes through
 * the caller's callback in the phases "processing" and "complete".
 */
#include "commands/process_job.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/configured_provider.h"
#include "commands/embeddings.h"
#include "commands/index_rebuild.h"
#include "commands/process_post.h"
#include "logging.h"
#include "pipeline/hasher.h"
#include "pipeline/markdown.h"
#include "runtime.h"
#include "utils/saturate.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::process";

void log_ai_config(const storage::db::Database& db) {
  // Used only for this log line: an unset or unreadable setting prints the fallback text.
  auto setting = [&db](std::string_view key, std::string_view fallback) {
    auto value = db.get_setting(key);
    return value && *value ? **value : std::string(fallback);
  };
  logging::info(kTarget, "AI config: provider={}, chat_model={}, embedding_model={}", setting("ai_provider", "openai"),
                setting("ai_chat_model", "(default)"), setting("ai_embedding_model", "(default)"));
}

// Posts that need work, plus how many were set aside while preparing.
struct Preparation {
  std::vector<PreparedPost> posts;
  std::int32_t skipped = 0;
};

Result<Preparation> prepare_posts(const storage::db::Database& db, const std::string& site_id) {
  auto posts = db_err(db.get_posts_for_site(site_id));
  if (!posts) return tl::unexpected(posts.error());
  logging::info(kTarget, "Found {} posts for site {}", posts->size(), site_id);

  Preparation preparation;
  for (const auto& post : *posts) {
    // Too-short HTML is skipped before conversion, so it is never converted.
    if (post.content_raw.size() < kMinHtmlBytes) {
      ++preparation.skipped;
      continue;
    }
    auto markdown = pipeline::HtmlToMarkdown::convert(post.content_raw);
    if (markdown.size() < kMinMarkdownBytes) {
      ++preparation.skipped;
      continue;
    }
    auto hash = pipeline::ContentHasher::hash(markdown);
    // A post is skipped only when its hash matches and it already has a clean text. A matching
    // hash without clean text is processed again. Forgotten hashes, as after
    // clear_site_processing, never match.
    if (post.content_hash == hash && post.content_clean) {
      ++preparation.skipped;
      continue;
    }
    // The Markdown and hash are carried forward so step 2 does not compute them again.
    preparation.posts.push_back({std::move(markdown), std::move(hash), post.id});
  }
  logging::info(kTarget, "Step 1 complete: {} posts to process, {} skipped", preparation.posts.size(),
                preparation.skipped);
  return preparation;
}

struct PostCounters {
  std::int32_t processed = 0;
  std::int32_t chunks = 0;
  std::int32_t skipped = 0;
  std::int32_t fallbacks = 0;
  // Why each failed post failed, in the posts' order: a failure is neither processed nor
  // skipped, and its text becomes a warning of the run.
  std::vector<std::string> failures;
};

// Step 2. Counters are updated and progress reported under one lock as each post ends,
// so the reports' counts never go backwards.
PostCounters process_posts(AppState& state, const std::string& site_id, const std::vector<PreparedPost>& posts,
                           std::int32_t skipped, const ProcessProgress& progress, const ProcessOptions& options) {
  const auto total = utils::saturate_cast<std::uint32_t>(posts.size());
  // The first report starts at 0 of the number of posts to process.
  progress("processing", 0, total, fmt::format("Processing {} posts...", posts.size()));
  auto provider = ai::get_configured_provider_optional(state.db(), options.endpoints);
  // One chunker is shared by every post.
  const pipeline::chunker::Chunker chunker{100, 2000, 0.15F};

  PostCounters counters;
  counters.skipped = skipped;
  // Failures are indexed by post so they come out in post order whatever the finishing order: if
  // post 3 fails before post 1, post 1 is still listed first.
  std::vector<std::optional<std::string>> failures(posts.size());
  std::mutex mutex;
  // `outcome` carries the logged failure text as its error.
  auto finish = [&](std::size_t i, Result<PostOutcome> outcome) {
    // Serializes the counter updates and the progress calls across workers.
    std::lock_guard lock(mutex);
    if (!outcome) {
      failures[i] = std::move(outcome.error());
    } else if (outcome->skipped) {
      ++counters.skipped;
    } else {
      ++counters.processed;
      counters.chunks += outcome->chunks_created;
      if (outcome->cleaning_fallback) ++counters.fallbacks;
    }
    // current counts processed posts only, so skipped and failed posts keep it below total. With
    // 10 posts, 2 skipped and 1 failed, the last report reads 7 of 10.
    progress("processing", utils::saturate_cast<std::uint32_t>(counters.processed), total,
             fmt::format("Processed {}/{} posts ({} chunks)", counters.processed, posts.size(), counters.chunks));
  };
  // The text is logged once here and then becomes the post's error.
  auto failed = [](std::string text) -> Result<PostOutcome> {
    logging::error(kTarget, "{}", text);
    return tl::unexpected(std::move(text));
  };

  try {
    // Each post's exceptions are caught inside its own call, so a throw turns into that post's
    // failure text and is passed to finish like any other failure.
    for_each_bounded(posts.size(), kPostsInFlight, [&](std::size_t i) {
      const auto& post = posts[i];
      Result<PostOutcome> outcome;
      try {
        outcome = process_single_post(state.db(), site_id, provider.get(), chunker, post, options.clean_retry);
        // The error is prefixed with the post id.
        if (!outcome) outcome = failed(fmt::format("Failed to process post {}: {}", post.post_id, outcome.error()));
      } catch (const std::exception& e) {
        outcome = failed(fmt::format("Post {} panicked during processing: {}", post.post_id, e.what()));
      } catch (...) {
        outcome = failed(fmt::format("Post {} panicked during processing: {}", post.post_id, "unknown panic"));
      }
      finish(i, std::move(outcome));
    });
  } catch (const std::exception& e) {
    logging::error(kTarget, "Processing stream panicked: {}", e.what());
  } catch (...) {
    logging::error(kTarget, "Processing stream panicked: {}", "unknown panic");
  }
  // Collected in index order, skipping posts that did not fail.
  for (auto& failure : failures) {
    if (failure) counters.failures.push_back(std::move(*failure));
  }
  logging::info(kTarget, "Step 2 complete: {} posts processed, {} chunks created, {} skipped, {} cleaning fallbacks",
                counters.processed, counters.chunks, counters.skipped, counters.fallbacks);
  return counters;
}

std::optional<std::string> warnings(const PostCounters& posts, const EmbedCounts& embedded) {
  std::vector<std::string> texts;
  // The wording depends on whether any chunk embedded at all.
  if (embedded.failed > 0) {
    texts.push_back(embedded.embedded == 0
                        ? fmt::format("All {} chunks failed to embed. Check your API key and provider settings.",
                                      embedded.failed)
                        : fmt::format("{} chunks failed to embed. Results may be incomplete.", embedded.failed));
  }
  // Warns only when more than half of the processed posts fell back: 3 of 5 (60%) warns, 2 of 4
  // (50%) does not.
  if (posts.fallbacks > 0 && posts.processed > 0 &&
      static_cast<double>(posts.fallbacks) / static_cast<double>(posts.processed) * 100.0 > 50.0) {
    texts.push_back(fmt::format("Content cleaning failed for {} of {} posts — results may be lower quality.",
                                posts.fallbacks, posts.processed));
  }
  // Per-post failure texts come after the summary warnings.
  texts.insert(texts.end(), posts.failures.begin(), posts.failures.end());
  if (texts.empty()) return std::nullopt;
  // Joined with single spaces into one text.
  return fmt::format("{}", fmt::join(texts, " "));
}

// Whether the embedding step must run although no post changed: some chunks still wait
// for an embedding (an earlier run's failed batches), or the collection no longer matches
// the stored embeddings (an earlier rebuild was cut short).
Result<bool> needs_embedding_step(const AppHandle& app, const storage::db::Database& db, const std::string& site_id) {
  // The chunk counts are checked first; the collection is compared only when every chunk has an
  // embedding.
  auto status = db_err(db.get_processing_status(site_id));
  if (!status) return tl::unexpected(status.error());
  if (status->embedded_chunks < status->total_chunks) return true;
  auto out_of_step = collection_out_of_step(app, db, site_id);
  if (!out_of_step) return tl::unexpected(out_of_step.error());
  // True when collection_out_of_step reports a mismatch.
  return out_of_step->has_value();
}

}  // namespace

json::OrderedJson to_json(const ProcessAndEmbedResult& result) {
  return {{"site_id", result.site_id},
          {"posts_processed", result.posts_processed},
          {"chunks_created", result.chunks_created},
          {"posts_skipped", result.posts_skipped},
          {"chunks_embedded", result.chunks_embedded},
          {"chunks_failed", result.chunks_failed},
          {"error", json::nullable(result.error)}};
}

Result<ProcessAndEmbedResult> process_and_embed_internal(AppState& state, AppHandle& app, const std::string& site_id,
                                                         const ProcessProgress& progress,
                                                         const ProcessOptions& options) {
  log_ai_config(state.db());
  progress("processing", 0, 0, "Preparing posts...");
  auto prepared = prepare_posts(state.db(), site_id);
  if (!prepared) return tl::unexpected(prepared.error());

  ProcessAndEmbedResult result;
  result.site_id = site_id;
  PostCounters posts;
  posts.skipped = prepared->skipped;
  // With no changed posts, step 2 is skipped. If nothing waits for embedding either, only the
  // skipped count is returned and no "complete" report is sent.
  if (prepared->posts.empty()) {
    auto waiting = needs_embedding_step(app, state.db(), site_id);
    if (!waiting) return tl::unexpected(waiting.error());
    if (!*waiting) {
      result.posts_skipped = posts.skipped;
      return result;
    }
  } else {
    posts = process_posts(state, site_id, prepared->posts, prepared->skipped, progress, options);
  }

  // Runs whether or not step 2 made chunks. Its error aborts the whole run, while per-post
  // failures do not.
  auto embedded = generate_embeddings(app, state.db(), site_id, progress, options);
  if (!embedded) return tl::unexpected(embedded.error());
  logging::info(kTarget, "Step 3 complete: {} chunks embedded, {} failed", embedded->embedded, embedded->failed);
  // The final report sets current and total both to the embedded count.
  progress("complete", utils::saturate_cast<std::uint32_t>(embedded->embedded), utils::saturate_cast<std::uint32_t>(embedded->embedded),
           fmt::format("Complete! {} posts, {} chunks embedded", posts.processed, embedded->embedded));

  result.posts_processed = posts.processed;
  result.chunks_created = posts.chunks;
  result.posts_skipped = posts.skipped;
  result.chunks_embedded = embedded->embedded;
  result.chunks_failed = embedded->failed;
  // A successful run can still carry text in error: the warnings and per-post failures.
  result.error = warnings(posts, *embedded);
  return result;
}

}  // namespace tavrin::commands
