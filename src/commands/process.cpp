/*
 * Wraps the processing work in the job registry and exposes it, a status count and a clearing
 * action as commands. process_and_embed_site holds the site's processing guard while
 * process_and_embed_internal runs. Its progress callback forwards each report to a processing
 * event emitter, and the guard is then closed as completed or failed. get_processing_status
 * derives two flags from stored counts. clear_site_processing deletes chunks, embeddings and
 * hashes in one transaction, then the site's vector chunks. register_process_commands binds each
 * action to a command taking "siteId".
 */
#include "commands/process.h"

#include "events.h"
#include "logging.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::process";

}  // namespace

json::OrderedJson to_json(const ProcessingStatus& status) {
  return {{"site_id", status.site_id},
          {"total_posts", status.total_posts},
          {"posts_with_markdown", status.posts_with_markdown},
          {"posts_with_clean", status.posts_with_clean},
          {"total_chunks", status.total_chunks},
          {"embedded_chunks", status.embedded_chunks},
          {"is_fully_processed", status.is_fully_processed},
          {"is_fully_embedded", status.is_fully_embedded}};
}

Result<ProcessAndEmbedResult> process_and_embed_site(AppState& state, AppHandle& app, const std::string& site_id,
                                                     const ProcessOptions& options) {
  logging::info(kTarget, "Starting process_and_embed_site for site: {}", site_id);
  // If the slot is taken, the registry's error is returned and nothing runs.
  auto guard = state.start_job(site_id, JobType::Processing);
  if (!guard) return tl::unexpected(guard.error());

  // One emitter serves the whole run; the callback captures it by reference.
  auto emitter = events::ProgressEmitter::processing();
  auto result = process_and_embed_internal(
      state, app, site_id,
      [&](std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message) {
        emitter.emit(app, site_id, phase, current, total, message);
      },
      options);
  if (result) {
    // The guard is moved into exactly one of complete or fail, so the job ends once on either
    // path.
    std::move(*guard).complete();
  } else {
    std::move(*guard).fail(result.error());
  }
  // Logged after both success and failure.
  logging::info(kTarget, "Job finished for site: {}", site_id);
  return result;
}

Result<ProcessingStatus> get_processing_status(AppState& state, const std::string& site_id) {
  auto counts = db_err(state.db().get_processing_status(site_id));
  if (!counts) return tl::unexpected(counts.error());
  // Zero counts give false flags even though 0 equals 0. For example, 5 posts with 5 clean texts
  // is fully processed, while 0 posts is not.
  return ProcessingStatus{site_id,
                          counts->total_posts,
                          counts->posts_with_markdown,
                          counts->posts_with_clean,
                          counts->total_chunks,
                          counts->embedded_chunks,
                          counts->total_posts > 0 && counts->posts_with_clean == counts->total_posts,
                          counts->total_chunks > 0 && counts->embedded_chunks == counts->total_chunks};
}

Result<void> clear_site_processing(AppState& state, AppHandle& app, const std::string& site_id) {
  logging::info(kTarget, "Clearing processing data for site: {}", site_id);
  // A running job would go on writing chunks and vectors that this removes.
  if (auto free = state.require_no_active_job(site_id); !free) return free;

  // The first failing step returns its error from the lambda, and that failure leaves the database
  // unchanged.
  auto cleared = db_err(state.db().transaction([&](storage::db::Tx& tx) -> storage::db::DbResult<void> {
    if (auto chunks = tx.delete_chunks_for_site(site_id); !chunks) return chunks;
    if (auto embeddings = tx.delete_embeddings_for_site(site_id); !embeddings) return embeddings;
    // Without their hashes the posts count as changed, so the next run chunks them again.
    return tx.clear_content_hashes_for_site(site_id);
  }));
  // A database failure returns before the vector store is touched.
  if (!cleared) return cleared;

  // When init_store gives no store, the vector step is skipped and the call still succeeds. The
  // dimension comes from the configured provider.
  if (auto store = vector::init_store(app, vector::get_dimension_from_provider(state.db()), false)) {
    if (auto dropped = store->delete_site_chunks(site_id); !dropped) {
      // The database deletions stay committed when this fails.
      return tl::unexpected(fmt::format("Failed to clear vector store: {}", dropped.error()));
    }
  }
  logging::info(kTarget, "Processing data cleared for site: {}", site_id);
  return {};
}

// options is captured by value, so every process_and_embed_site call uses the options given at
// registration.
void register_process_commands(CommandRegistry& registry, ProcessOptions options) {
  registry.add({"process_and_embed_site",
                {ParamSpec::string("siteId")},
                [options](const CommandContext& context, const Args& args) -> CommandResult {
                  auto result = process_and_embed_site(*context.state, *context.app, args.string("siteId"), options);
                  if (!result) return tl::unexpected(result.error());
                  return to_json(*result);
                }});
  registry.add({"get_processing_status",
                {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto status = get_processing_status(*context.state, args.string("siteId"));
                  if (!status) return tl::unexpected(status.error());
                  return to_json(*status);
                }});
  registry.add({"clear_site_processing",
                {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto cleared = clear_site_processing(*context.state, *context.app, args.string("siteId"));
                  if (!cleared) return tl::unexpected(cleared.error());
                  // Success replies null.
                  return nullptr;
                }});
}

}  // namespace tavrin::commands
