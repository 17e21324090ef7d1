// Repository of table opportunities.
#include <algorithm>
#include <limits>

#include "storage/db/repositories.h"

namespace tavrin::storage::db {
namespace {

constexpr std::uint32_t kDefaultPerPage = 50;

// Column positions follow the SELECT lists in this file. context, score, ai_reasoning and
// applied_at may be NULL and use the opt_ readers.
models::Opportunity row_to_opportunity(RowReader& row) {
  models::Opportunity o;
  o.id = row.text(0);
  o.site_id = row.text(1);
  o.source_post_id = row.i64(2);
  o.target_post_id = row.i64(3);
  o.keyword = row.text(4);
  o.context = row.opt_text(5);
  o.score = row.opt_f64(6);
  o.ai_reasoning = row.opt_text(7);
  o.status = row.text(8);
  o.created_at = row.text(9);
  o.applied_at = row.opt_text(10);
  return o;
}

// (page − 1) × limit, with page 0 counting as 1; a product beyond the 64-bit range
// saturates, which gives an empty page instead of a wrapped offset.
std::int64_t page_offset(std::optional<std::uint32_t> page, std::int64_t limit) {
  // A missing page, page 0 and page 1 all start at row 0.
  if (!page || *page <= 1) return 0;
  // Example: page 3 with limit 50 gives 2 × 50 = 100. Both factors are below 2^32, so the product
  // fits in 64 unsigned bits but can exceed the signed maximum.
  auto product = std::uint64_t(*page - 1) * std::uint64_t(limit);
  // Clamped to the largest signed 64-bit value, because the offset is bound as a signed integer.
  // Such an offset returns an empty page.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(product, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

DbResult<void> Repositories::create_opportunity(const models::Opportunity& o) const {
  return run([&](Connection& c) {
    return c.execute(
        "INSERT INTO opportunities (id, site_id, source_post_id, target_post_id, keyword, context, score, "
        "ai_reasoning, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        o.id, o.site_id, o.source_post_id, o.target_post_id, o.keyword, o.context, o.score, o.ai_reasoning, o.status,
        o.created_at);
  });
}

DbResult<std::optional<models::Opportunity>> Repositories::get_opportunity(std::string_view id) const {
  return run([&](Connection& c) {
    return c.query_optional(
        "SELECT id, site_id, source_post_id, target_post_id, keyword, context, score, ai_reasoning, status, "
        "created_at, applied_at FROM opportunities WHERE id = ?1",
        row_to_opportunity, id);
  });
}

DbResult<void> Repositories::update_opportunity_status(std::string_view id, std::string_view status,
                                                       const std::optional<std::string>& applied_at) const {
  return run([&](Connection& c) {
    // An unknown id changes no row and still succeeds.
    return c.execute("UPDATE opportunities SET status = ?1, applied_at = ?2 WHERE id = ?3", status, applied_at, id);
  });
}

DbResult<void> Repositories::retire_pending_opportunity(std::string_view id) const {
  return run([&](Connection& c) {
    // Only a pending row changes; any other status is left as it is. The row is kept with status
    // 'deleted' rather than removed, and an unknown or non-pending id still succeeds.
    return c.execute(
        "UPDATE opportunities SET status = 'deleted', applied_at = NULL WHERE id = ?1 AND status = 'pending'", id);
  });
}

DbResult<std::vector<models::Opportunity>> Repositories::get_opportunities_for_site(
    std::string_view site_id, const std::optional<std::string>& status, std::optional<std::uint32_t> page,
    std::optional<std::uint32_t> per_page) const {
  // Without per_page, the page size is 50. A per_page of 0 gives LIMIT 0 and an empty result.
  const std::int64_t limit = per_page.value_or(kDefaultPerPage);
  const std::int64_t offset = page_offset(page, limit);
  return run([&](Connection& c) {
    // There are two fixed statements rather than SQL assembled from the filter, so the LIMIT and
    // OFFSET parameter numbers differ between them.
    if (status) {
      return c.query_all(
          "SELECT id, site_id, source_post_id, target_post_id, keyword, context, score, ai_reasoning, status, "
          "created_at, applied_at FROM opportunities WHERE site_id = ?1 AND status = ?2 "
          "ORDER BY score DESC, id LIMIT ?3 OFFSET ?4",
          row_to_opportunity, site_id, *status, limit, offset);
    }
    return c.query_all(
        "SELECT id, site_id, source_post_id, target_post_id, keyword, context, score, ai_reasoning, status, "
        "created_at, applied_at FROM opportunities WHERE site_id = ?1 "
        "ORDER BY score DESC, id LIMIT ?2 OFFSET ?3",
        row_to_opportunity, site_id, limit, offset);
  });
}

DbResult<std::int64_t> Repositories::count_opportunities_for_site(std::string_view site_id,
                                                                  const std::optional<std::string>& status) const {
  return run([&](Connection& c) {
    if (status) {
      // COUNT(*) always yields one row, so the no-rows error of `query_i64` cannot arise here.
      return c.query_i64("SELECT COUNT(*) FROM opportunities WHERE site_id = ?1 AND status = ?2", site_id, *status);
    }
    return c.query_i64("SELECT COUNT(*) FROM opportunities WHERE site_id = ?1", site_id);
  });
}

DbResult<std::int64_t> Repositories::count_total_opportunities(const std::optional<std::string>& status) const {
  return run([&](Connection& c) {
    if (status) return c.query_i64("SELECT COUNT(*) FROM opportunities WHERE status = ?1", *status);
    return c.query_i64("SELECT COUNT(*) FROM opportunities");
  });
}

DbResult<void> Repositories::delete_opportunities_for_site(std::string_view site_id) const {
  // Removes every opportunity of the site whatever its status, including applied and 'deleted'
  // rows.
  return run([&](Connection& c) { return c.execute("DELETE FROM opportunities WHERE site_id = ?1", site_id); });
}

}  // namespace tavrin::storage::db
