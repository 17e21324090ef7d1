// Repository of table posts.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {
namespace {

// The 17 columns of a post in record order (`type` is the field `post_type`).
models::Post row_to_post(RowReader& row) {
  // Indexes follow the shared column order of the SELECTs in get_post and get_posts_for_site.
  // Nullable columns (markdown, clean text, hash, depth, modification and sync times, builder
  // type) are read as optionals. The four counts are plain int32.
  models::Post post;
  post.id = row.i64(0);
  post.site_id = row.text(1);
  post.post_type = row.text(2);
  post.title = row.text(3);
  post.permalink = row.text(4);
  post.content_raw = row.text(5);
  post.content_markdown = row.opt_text(6);
  post.content_clean = row.opt_text(7);
  post.content_hash = row.opt_text(8);
  post.word_count = row.i32(9);
  post.internal_link_count = row.i32(10);
  post.external_link_count = row.i32(11);
  post.incoming_internal_links = row.i32(12);
  post.depth = row.opt_i32(13);
  post.wp_modified_gmt = row.opt_text(14);
  post.last_synced_at = row.opt_text(15);
  post.builder_type = row.opt_text(16);
  return post;
}

}  // namespace

DbResult<void> Repositories::upsert_post(const models::Post& p) const {
  return run([&](Connection& c) {
    // On conflict the DO UPDATE list leaves type, content_markdown, content_clean, content_hash,
    // incoming_internal_links and depth as stored. A resync that changes raw HTML therefore keeps
    // the old hash until update_post_processed_content or clear_content_hashes_for_site rewrites
    // it. The conflict key is (site_id, id), so the same WordPress id under two sites is two rows.
    return c.execute(
        "INSERT INTO posts (id, site_id, type, title, permalink, content_raw, content_markdown, content_clean, "
        "content_hash, word_count, internal_link_count, external_link_count, incoming_internal_links, depth, "
        "wp_modified_gmt, last_synced_at, builder_type) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
        "ON CONFLICT(site_id, id) DO UPDATE SET "
        "title = excluded.title, permalink = excluded.permalink, content_raw = excluded.content_raw, "
        "word_count = excluded.word_count, internal_link_count = excluded.internal_link_count, "
        "external_link_count = excluded.external_link_count, wp_modified_gmt = excluded.wp_modified_gmt, "
        "last_synced_at = excluded.last_synced_at, builder_type = excluded.builder_type",
        p.id, p.site_id, p.post_type, p.title, p.permalink, p.content_raw, p.content_markdown, p.content_clean,
        p.content_hash, p.word_count, p.internal_link_count, p.external_link_count, p.incoming_internal_links,
        p.depth, p.wp_modified_gmt, p.last_synced_at, p.builder_type);
  });
}

// Returns nullopt when no post has this (site, id) pair.
DbResult<std::optional<models::Post>> Repositories::get_post(std::string_view site_id, std::int64_t id) const {
  return run([&](Connection& c) {
    return c.query_optional(
        "SELECT id, site_id, type, title, permalink, content_raw, content_markdown, content_clean, content_hash, "
        "word_count, internal_link_count, external_link_count, incoming_internal_links, depth, wp_modified_gmt, "
        "last_synced_at, builder_type FROM posts WHERE site_id = ?1 AND id = ?2",
        row_to_post, site_id, id);
  });
}

DbResult<std::vector<models::Post>> Repositories::get_posts_for_site(std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_all(
        "SELECT id, site_id, type, title, permalink, content_raw, content_markdown, content_clean, content_hash, "
        "word_count, internal_link_count, external_link_count, incoming_internal_links, depth, wp_modified_gmt, "
        "last_synced_at, builder_type FROM posts WHERE site_id = ?1 ORDER BY id",
        row_to_post, site_id);
  });
}

// Reads only id and permalink, so no content column is loaded for callers that just map ids to
// URLs.
DbResult<std::vector<models::PostPermalink>> Repositories::get_post_permalinks(std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_all(
        "SELECT id, permalink FROM posts WHERE site_id = ?1 ORDER BY id",
        [](RowReader& row) { return models::PostPermalink{row.i64(0), row.text(1)}; }, site_id);
  });
}

DbResult<std::int64_t> Repositories::get_post_count(std::string_view site_id) const {
  // An unknown site gives a count of 0, not an error.
  return run([&](Connection& c) { return c.query_i64("SELECT COUNT(*) FROM posts WHERE site_id = ?1", site_id); });
}

DbResult<std::int32_t> Repositories::count_builder_posts_for_site(std::string_view site_id) const {
  return run([&](Connection& c) {
    // For example, a post with no builder type and 12 words is counted, and one with a builder
    // type and 500 words is counted. One with no builder type and exactly 20 words is not.
    return c.query_i32(
        "SELECT COUNT(*) FROM posts WHERE site_id = ?1 AND (builder_type IS NOT NULL OR word_count < 20)", site_id);
  });
}

DbResult<std::vector<std::pair<std::int64_t, std::string>>> Repositories::get_builder_types_for_site(
    std::string_view site_id) const {
  return run([&](Connection& c) {
    // The IS NOT NULL filter guarantees that row.text(1) never meets a NULL builder type.
    return c.query_all(
        "SELECT id, builder_type FROM posts WHERE site_id = ?1 AND builder_type IS NOT NULL ORDER BY id",
        [](RowReader& row) { return std::pair<std::int64_t, std::string>(row.i64(0), row.text(1)); }, site_id);
  });
}

DbResult<void> Repositories::update_post_builder_type(std::string_view site_id, std::int64_t id,
                                                      const std::optional<std::string>& builder_type) const {
  return run([&](Connection& c) {
    // A (site, id) pair with no post changes no row, and the call still returns success.
    return c.execute("UPDATE posts SET builder_type = ?1 WHERE site_id = ?2 AND id = ?3", builder_type, site_id, id);
  });
}

DbResult<void> Repositories::update_post_clean_content(std::string_view site_id, std::int64_t id,
                                                       std::string_view content_clean, std::int32_t word_count) const {
  // Only clean text and word count change; Markdown and hash keep their stored values.
  return run([&](Connection& c) {
    return c.execute("UPDATE posts SET content_clean = ?1, word_count = ?2 WHERE site_id = ?3 AND id = ?4",
                     content_clean, word_count, site_id, id);
  });
}

DbResult<void> Repositories::update_post_processed_content(std::string_view site_id, std::int64_t id,
                                                           std::string_view markdown, std::string_view clean,
                                                           std::string_view hash, std::int32_t word_count) const {
  return run([&](Connection& c) {
    // The four derived columns are written in one statement, so a stored hash always comes with
    // the Markdown, clean text and word count it was computed alongside.
    return c.execute(
        "UPDATE posts SET content_markdown = ?1, content_clean = ?2, content_hash = ?3, word_count = ?4 "
        "WHERE site_id = ?5 AND id = ?6",
        markdown, clean, hash, word_count, site_id, id);
  });
}

DbResult<void> Repositories::clear_content_hashes_for_site(std::string_view site_id) const {
  return run([&](Connection& c) { return c.execute("UPDATE posts SET content_hash = NULL WHERE site_id = ?1", site_id); });
}

DbResult<void> Repositories::delete_posts_for_site(std::string_view site_id) const {
  return run([&](Connection& c) { return c.execute("DELETE FROM posts WHERE site_id = ?1", site_id); });
}

}  // namespace tavrin::storage::db
