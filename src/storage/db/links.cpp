// Repository of table existing_links.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {

DbResult<void> Repositories::create_existing_link(const models::ExistingLink& l) const {
  return run([&](Connection& c) {
    // The upsert key is (site_id, source_post_id, target_url, anchor_text). Storing the same link
    // again updates only target_post_id and is_internal, and keeps the first row's id and
    // created_at.
    return c.execute(
        "INSERT INTO existing_links (id, site_id, source_post_id, target_post_id, target_url, anchor_text, "
        "is_internal, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(site_id, source_post_id, target_url, anchor_text) DO UPDATE SET "
        "target_post_id = excluded.target_post_id, is_internal = excluded.is_internal",
        l.id, l.site_id, l.source_post_id, l.target_post_id, l.target_url, l.anchor_text, l.is_internal,
        l.created_at);
  });
}

DbResult<std::vector<std::int64_t>> Repositories::get_linked_target_post_ids(std::string_view site_id,
                                                                             std::int64_t source_post_id) const {
  return run([&](Connection& c) {
    // DISTINCT lists a target once even when the source links to it several times. Rows with a
    // NULL target_post_id are excluded, so the vector holds only post ids.
    return c.query_all(
        "SELECT DISTINCT target_post_id FROM existing_links "
        "WHERE site_id = ?1 AND source_post_id = ?2 AND target_post_id IS NOT NULL",
        [](RowReader& row) { return row.i64(0); }, site_id, source_post_id);
  });
}

DbResult<void> Repositories::delete_existing_links_for_post(std::string_view site_id,
                                                            std::int64_t source_post_id) const {
  return run([&](Connection& c) {
    // Removes every link whose source is this post within the site. Other sites' rows with the
    // same post id are untouched.
    return c.execute("DELETE FROM existing_links WHERE site_id = ?1 AND source_post_id = ?2", site_id,
                     source_post_id);
  });
}

DbResult<void> Repositories::delete_existing_links_for_site(std::string_view site_id) const {
  // A site with no links succeeds with nothing deleted.
  return run([&](Connection& c) { return c.execute("DELETE FROM existing_links WHERE site_id = ?1", site_id); });
}

}  // namespace tavrin::storage::db
