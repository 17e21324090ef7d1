// Every record operation of `tavrin.db`, as methods shared by the database handle
// (`Database`, which takes the connection's lock for each call) and by an open
// transaction (`Tx`, which already holds it). Each method runs fixed statements with its
// arguments bound as numbered parameters and returns its value or the database error;
// writes do not report how many rows they changed unless a count is part of the result.
//
// The methods are defined one table per file (sites.cpp, posts.cpp, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/db/connection.h"
#include "storage/db/error.h"
#include "storage/models/records.h"
#include "utils/function_ref.h"

namespace tavrin::storage::db {

class Repositories {
 public:
  // ---- sites -----------------------------------------------------------------------
  // Inserts the site without a last crawl time; an existing id is a unique-constraint error.
  DbResult<void> create_site(const models::Site& site) const;
  DbResult<std::optional<models::Site>> get_site(std::string_view id) const;
  // Every site, newest `created_at` first.
  DbResult<std::vector<models::Site>> get_all_sites() const;
  DbResult<void> update_site_last_crawl(std::string_view id, std::string_view timestamp) const;
  // Clears the last crawl time.
  DbResult<void> reset_site_stats(std::string_view id) const;
  // Deletes the site and, through the cascade, every row of it in every other table.
  DbResult<void> delete_site(std::string_view id) const;

  // ---- posts -----------------------------------------------------------------------
  // Inserts the post, or refreshes what WordPress owns of a stored one (title, permalink,
  // raw HTML, word and link counts, modification and sync times, builder type) and keeps
  // what processing derived (Markdown, clean text, hash) and its type, incoming links
  // and depth.
  DbResult<void> upsert_post(const models::Post& post) const;
  DbResult<std::optional<models::Post>> get_post(std::string_view site_id, std::int64_t id) const;
  // The site's posts and pages by ascending WordPress id.
  DbResult<std::vector<models::Post>> get_posts_for_site(std::string_view site_id) const;
  // The id and permalink of each of the site's posts and pages, by ascending id.
  DbResult<std::vector<models::PostPermalink>> get_post_permalinks(std::string_view site_id) const;
  DbResult<std::int64_t> get_post_count(std::string_view site_id) const;
  // Posts with a builder type or fewer than 20 words.
  DbResult<std::int32_t> count_builder_posts_for_site(std::string_view site_id) const;
  // The site's posts that have a builder type: (id, builder type) by ascending id.
  DbResult<std::vector<std::pair<std::int64_t, std::string>>> get_builder_types_for_site(
      std::string_view site_id) const;
  DbResult<void> update_post_builder_type(std::string_view site_id, std::int64_t id,
                                          const std::optional<std::string>& builder_type) const;
  DbResult<void> update_post_clean_content(std::string_view site_id, std::int64_t id, std::string_view content_clean,
                                           std::int32_t word_count) const;
  DbResult<void> update_post_processed_content(std::string_view site_id, std::int64_t id, std::string_view markdown,
                                               std::string_view clean, std::string_view hash,
                                               std::int32_t word_count) const;
  // Forgets the content hash of every post of the site, so that the next processing run
  // takes them all again.
  DbResult<void> clear_content_hashes_for_site(std::string_view site_id) const;
  // Deletes the site's posts only; their chunks, links and opportunities stay.
  DbResult<void> delete_posts_for_site(std::string_view site_id) const;

  // ---- chunks ----------------------------------------------------------------------
  // Inserts the chunk, or on the same (site, post, index) replaces heading, content, hash,
  // word and token counts, keeping the stored id, embedding state and creation time.
  DbResult<void> create_chunk(const models::Chunk& chunk) const;
  // Ordered by post id, then chunk index.
  DbResult<std::vector<models::Chunk>> get_chunks_for_site(std::string_view site_id) const;
  // The site's chunks whose `embedded_at` is NULL, in the same order.
  DbResult<std::vector<models::Chunk>> get_unembedded_chunks(std::string_view site_id) const;
  // How many of the site's chunks a rebuild of its vector collection holds: those marked
  // embedded whose embedding and post are both stored. Reads no vector.
  DbResult<std::int64_t> count_indexable_chunks(std::string_view site_id) const;
  DbResult<void> update_chunk_embedding_status(std::string_view chunk_id, std::string_view model,
                                               std::string_view embedded_at) const;
  // Their embeddings go with them through the cascade.
  DbResult<void> delete_chunks_for_post(std::string_view site_id, std::int64_t post_id) const;
  DbResult<void> delete_chunks_for_site(std::string_view site_id) const;

  // ---- embeddings ------------------------------------------------------------------
  // Inserts the embedding, or replaces a stored one of the same chunk whole.
  DbResult<void> create_chunk_embedding(const models::ChunkEmbedding& embedding) const;
  DbResult<std::optional<models::ChunkEmbedding>> get_chunk_embedding(std::string_view chunk_id) const;
  // The embeddings of every chunk of the site, in no defined order.
  DbResult<std::vector<models::ChunkEmbedding>> get_embeddings_for_site(std::string_view site_id) const;
  // Deletes the vectors only: the chunks keep their embedding model and time.
  DbResult<void> delete_embeddings_for_site(std::string_view site_id) const;

  // ---- existing links --------------------------------------------------------------
  // Inserts the link, or on the same (site, source post, URL, anchor) updates its target
  // post and internal flag, keeping the stored id and creation time.
  DbResult<void> create_existing_link(const models::ExistingLink& link) const;
  // The distinct known target posts of the source post's links, in no defined order.
  DbResult<std::vector<std::int64_t>> get_linked_target_post_ids(std::string_view site_id,
                                                                 std::int64_t source_post_id) const;
  DbResult<void> delete_existing_links_for_post(std::string_view site_id, std::int64_t source_post_id) const;
  DbResult<void> delete_existing_links_for_site(std::string_view site_id) const;

  // ---- opportunities ---------------------------------------------------------------
  // Inserts the opportunity without an applied time; an existing id is a unique-constraint
  // error.
  DbResult<void> create_opportunity(const models::Opportunity& opportunity) const;
  DbResult<std::optional<models::Opportunity>> get_opportunity(std::string_view id) const;
  // Sets status and applied time together (absent clears an earlier applied time).
  DbResult<void> update_opportunity_status(std::string_view id, std::string_view status,
                                           const std::optional<std::string>& applied_at) const;
  // Marks the opportunity "deleted" (no applied time) only while it is still "pending", so
  // that a status set meanwhile (approved, rejected, applied) stands.
  DbResult<void> retire_pending_opportunity(std::string_view id) const;
  // One page of the site's opportunities (all statuses when none is given), best score
  // first, then by id; NULL scores last. `per_page` defaults to 50; page 0 counts as 1;
  // without a page nothing is skipped; an offset beyond the range gives an empty page.
  DbResult<std::vector<models::Opportunity>> get_opportunities_for_site(
      std::string_view site_id, const std::optional<std::string>& status, std::optional<std::uint32_t> page,
      std::optional<std::uint32_t> per_page) const;
  DbResult<std::int64_t> count_opportunities_for_site(std::string_view site_id,
                                                      const std::optional<std::string>& status) const;
  DbResult<std::int64_t> count_total_opportunities(const std::optional<std::string>& status) const;
  DbResult<void> delete_opportunities_for_site(std::string_view site_id) const;

  // ---- jobs ------------------------------------------------------------------------
  // Inserts the job's id, site, type, status and start time; an existing id is a
  // unique-constraint error, an unknown site a foreign-key error.
  DbResult<void> create_job(const models::Job& job) const;
  DbResult<void> complete_job(std::string_view id, std::string_view status, std::string_view completed_at,
                              const std::optional<std::string>& error) const;
  // A "running" job of the site, if any.
  DbResult<std::optional<models::Job>> get_active_job_for_site(std::string_view site_id) const;
  // Marks every "running" job "interrupted" with the current time; the number changed.
  DbResult<std::int32_t> mark_stale_jobs_interrupted() const;
  // Deletes the jobs that are not running and completed more than `days` days ago; the
  // number deleted.
  DbResult<std::int32_t> cleanup_old_jobs(std::int32_t days) const;

  // ---- site profiles ---------------------------------------------------------------
  DbResult<std::optional<models::SiteProfile>> get_site_profile(std::string_view site_id) const;
  // Inserts the profile or replaces the stored one whole (absent fields become NULL).
  DbResult<void> upsert_site_profile(const models::SiteProfile& profile) const;
  DbResult<void> delete_site_profile(std::string_view site_id) const;

  // ---- settings --------------------------------------------------------------------
  // The value, or nullopt when there is no row or the value is NULL.
  DbResult<std::optional<std::string>> get_setting(std::string_view key) const;
  DbResult<void> set_setting(std::string_view key, std::string_view value) const;
  DbResult<void> delete_setting(std::string_view key) const;

  // ---- plugin capabilities ---------------------------------------------------------
  DbResult<std::optional<models::SitePluginCapabilities>> get_plugin_capabilities(std::string_view site_id) const;
  DbResult<void> upsert_plugin_capabilities(const models::SitePluginCapabilities& capabilities) const;

  // ---- processing status -----------------------------------------------------------
  // The five counts of the site, read under one hold of the lock.
  DbResult<models::ProcessingStatus> get_processing_status(std::string_view site_id) const;

 protected:
  Repositories() = default;
  ~Repositories() = default;
  Repositories(const Repositories&) = delete;
  Repositories& operator=(const Repositories&) = delete;

  // Runs `fn` with exclusive use of the connection, or fails without running it.
  virtual DbResult<void> with_connection(utils::FunctionRef<void(Connection&)> fn) const = 0;

  // Runs `fn(Connection&)`, which returns a DbResult, with exclusive use of the connection.
  template <class F>
  auto run(F&& fn) const -> std::invoke_result_t<F, Connection&> {
    std::optional<std::invoke_result_t<F, Connection&>> result;
    auto access = with_connection([&](Connection& connection) { result.emplace(fn(connection)); });
    if (!access) return tl::unexpected(std::move(access.error()));
    return std::move(*result);
  }
};

}  // namespace tavrin::storage::db
