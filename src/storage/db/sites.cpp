// Repository of table sites.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {
namespace {

// Maps a row selected in the order id, name, base_url, username, app_password_encrypted,
// last_crawl_at, created_at onto Site by index; only last_crawl_at may be NULL, and a wrong kind
// or invalid UTF-8 is kept in the reader's error rather than thrown.
models::Site row_to_site(RowReader& row) {
  return models::Site{row.text(0), row.text(1), row.text(2), row.text(3),
                      row.text(4), row.opt_text(5), row.text(6)};
}

}  // namespace

// last_crawl_at is left out of the insert, so a new site starts with whatever the table gives that
// column.
DbResult<void> Repositories::create_site(const models::Site& site) const {
  return run([&](Connection& c) {
    return c.execute(
        "INSERT INTO sites (id, name, base_url, username, app_password_encrypted, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        site.id, site.name, site.base_url, site.username, site.app_password_encrypted, site.created_at);
  });
}

// The column list must stay in the order row_to_site reads by index.
DbResult<std::optional<models::Site>> Repositories::get_site(std::string_view id) const {
  return run([&](Connection& c) {
    return c.query_optional(
        "SELECT id, name, base_url, username, app_password_encrypted, last_crawl_at, created_at "
        "FROM sites WHERE id = ?1",
        row_to_site, id);
  });
}

// Rows are sorted by the created_at text, newest first.
DbResult<std::vector<models::Site>> Repositories::get_all_sites() const {
  return run([&](Connection& c) {
    return c.query_all(
        "SELECT id, name, base_url, username, app_password_encrypted, last_crawl_at, created_at "
        "FROM sites ORDER BY created_at DESC",
        row_to_site);
  });
}

// The timestamp is written as given; an id that matches no row changes nothing.
DbResult<void> Repositories::update_site_last_crawl(std::string_view id, std::string_view timestamp) const {
  return run([&](Connection& c) {
    return c.execute("UPDATE sites SET last_crawl_at = ?1 WHERE id = ?2", timestamp, id);
  });
}

// Only last_crawl_at is cleared; every other column of the row stays.
DbResult<void> Repositories::reset_site_stats(std::string_view id) const {
  return run([&](Connection& c) { return c.execute("UPDATE sites SET last_crawl_at = NULL WHERE id = ?1", id); });
}

// Only the sites row is removed here.
DbResult<void> Repositories::delete_site(std::string_view id) const {
  return run([&](Connection& c) { return c.execute("DELETE FROM sites WHERE id = ?1", id); });
}

}  // namespace tavrin::storage::db
