// The processing work of one site, shared by the processing job and the sync: turns the
// crawled posts into stored Markdown, clean text and chunks, then has the chunks embedded
// and the site's collection rebuilt.
//
//   1. Preparation, one post after another: convert the stored HTML, hash the Markdown,
//      skip posts that are too short or unchanged.
//   2. At most 5 posts at a time through `process_single_post`, each contained: a post
//      that fails or throws counts as neither processed nor skipped; its logged text
//      becomes a warning of the run, and the run goes on.
//   3. `generate_embeddings`, whenever the site has chunks without an embedding or its
//      collection is out of step with the stored embeddings.
//
// `process_and_embed_internal` takes no job slot: its caller holds the site's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_handle.h"
#include "commands/process_progress.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"

namespace tavrin::commands {

// Preparation skips a post whose stored HTML or Markdown is shorter than this (bytes).
inline constexpr std::size_t kMinHtmlBytes = 100;
inline constexpr std::size_t kMinMarkdownBytes = 50;
inline constexpr std::size_t kPostsInFlight = 5;

// The counts and warnings of one processing run.
struct ProcessAndEmbedResult {
  std::string site_id;
  std::int32_t posts_processed = 0;
  std::int32_t chunks_created = 0;
  std::int32_t posts_skipped = 0;
  std::int32_t chunks_embedded = 0;
  std::int32_t chunks_failed = 0;
  std::optional<std::string> error;  // the run's warnings joined by one space

  bool operator==(const ProcessAndEmbedResult&) const = default;
};
json::OrderedJson to_json(const ProcessAndEmbedResult& result);

// Runs the three steps for the site, reporting through `progress` (the last report, of
// phase "complete", only when step 3 ran). Warnings (chunks that failed to embed, most
// posts' cleaning fell back, then each failed post's "Failed to process post {}: {}")
// go into the result's `error`, joined by one space; errors ("Database error: {}", the
// embedding step's text) end the run.
Result<ProcessAndEmbedResult> process_and_embed_internal(AppState& state, AppHandle& app, const std::string& site_id,
                                                         const ProcessProgress& progress,
                                                         const ProcessOptions& options = {});

}  // namespace tavrin::commands
