// Repository of table site_plugin_capabilities.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {
namespace {

// The flags are stored as 32-bit integers; any non-zero value reads as true.
models::SitePluginCapabilities row_to_capabilities(RowReader& row) {
  // Column indexes follow the SELECT list of get_plugin_capabilities: 0 site id, 1 nullable plugin
  // version, 2–5 the supports flags, 6–9 the detected flags, 10 check time. Reordering that SELECT
  // means changing these indexes with it.
  models::SitePluginCapabilities caps;
  caps.site_id = row.text(0);
  caps.plugin_version = row.opt_text(1);
  caps.supports_bricks = row.i32(2) != 0;
  caps.supports_elementor = row.i32(3) != 0;
  caps.supports_wpbakery = row.i32(4) != 0;
  caps.supports_beaver = row.i32(5) != 0;
  caps.bricks_detected = row.i32(6) != 0;
  caps.elementor_detected = row.i32(7) != 0;
  caps.wpbakery_detected = row.i32(8) != 0;
  caps.beaver_detected = row.i32(9) != 0;
  caps.checked_at = row.text(10);
  return caps;
}

// Turns a flag into the 0/1 integer that row_to_capabilities reads back with `!= 0`, so each flag
// survives a round trip. For example, true is bound as 1 and read back as 1 != 0, which is true.
std::int32_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

// Returns nullopt when no row has this site id. It returns the database error when the connection
// cannot be had or the query fails.
DbResult<std::optional<models::SitePluginCapabilities>> Repositories::get_plugin_capabilities(
    std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_optional(
        "SELECT site_id, plugin_version, supports_bricks, supports_elementor, supports_wpbakery, supports_beaver, "
        "bricks_detected, elementor_detected, wpbakery_detected, beaver_detected, checked_at "
        "FROM site_plugin_capabilities WHERE site_id = ?1",
        row_to_capabilities, site_id);
  });
}

// The row is keyed on site_id. The first call for a site inserts it, and each later call replaces
// every other column with the values in caps, check time included.
DbResult<void> Repositories::upsert_plugin_capabilities(const models::SitePluginCapabilities& caps) const {
  return run([&](Connection& c) {
    // The arguments bind to ?1..?11 in order, so they must stay in the same sequence as the column
    // list above.
    return c.execute(
        "INSERT INTO site_plugin_capabilities (site_id, plugin_version, supports_bricks, supports_elementor, "
        "supports_wpbakery, supports_beaver, bricks_detected, elementor_detected, wpbakery_detected, "
        "beaver_detected, checked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "ON CONFLICT(site_id) DO UPDATE SET plugin_version = excluded.plugin_version, "
        "supports_bricks = excluded.supports_bricks, supports_elementor = excluded.supports_elementor, "
        "supports_wpbakery = excluded.supports_wpbakery, supports_beaver = excluded.supports_beaver, "
        "bricks_detected = excluded.bricks_detected, elementor_detected = excluded.elementor_detected, "
        "wpbakery_detected = excluded.wpbakery_detected, beaver_detected = excluded.beaver_detected, "
        "checked_at = excluded.checked_at",
        caps.site_id, caps.plugin_version, flag(caps.supports_bricks), flag(caps.supports_elementor),
        flag(caps.supports_wpbakery), flag(caps.supports_beaver), flag(caps.bricks_detected),
        flag(caps.elementor_detected), flag(caps.wpbakery_detected), flag(caps.beaver_detected), caps.checked_at);
  });
}

}  // namespace tavrin::storage::db
