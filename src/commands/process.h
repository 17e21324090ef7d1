// Processing commands: process_and_embed_site runs the processing work (process_job.h)
// as the site's "processing" job and reports it as "process_progress" events;
// get_processing_status counts how far a site is processed and embedded;
// clear_site_processing drops a site's chunks, embeddings and vector collection.
// Handlers may run concurrently on any thread; the job registry keeps two jobs of one
// site apart.
#pragma once

#include <cstdint>
#include <string>

#include "app_handle.h"
#include "commands/process_job.h"
#include "dispatch.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"

namespace tavrin::commands {

// How far a site is processed: the five stored counts and two flags.
struct ProcessingStatus {
  std::string site_id;
  std::int32_t total_posts = 0;
  std::int32_t posts_with_markdown = 0;
  std::int32_t posts_with_clean = 0;
  std::int32_t total_chunks = 0;
  std::int32_t embedded_chunks = 0;
  bool is_fully_processed = false;  // some posts, all with a clean text
  bool is_fully_embedded = false;   // some chunks, all embedded
};
json::OrderedJson to_json(const ProcessingStatus& status);

// Takes the site's "processing" slot (else fails with the registry's refusal), runs the
// processing work and ends the job "completed" or "failed" with its error text.
Result<ProcessAndEmbedResult> process_and_embed_site(AppState& state, AppHandle& app, const std::string& site_id,
                                                     const ProcessOptions& options = {});

// The site's counts; an unknown site gives zeros. Error: "Database error: {}".
Result<ProcessingStatus> get_processing_status(AppState& state, const std::string& site_id);

// Refused while a job runs for the site. Deletes the site's chunks and their embeddings
// and forgets its posts' content hashes (one transaction), so that processing the site
// again rebuilds every chunk; then drops its vector collection, unless no store exists
// yet. Errors: the registry's refusal, "Database error: {}" (nothing changed), "Failed
// to clear vector store: {}" (the database part stays done).
Result<void> clear_site_processing(AppState& state, AppHandle& app, const std::string& site_id);

// `options` is what process_and_embed_site runs with (tests point the providers at fakes
// and take the waits out of the retries).
void register_process_commands(CommandRegistry& registry, ProcessOptions options = {});

}  // namespace tavrin::commands
