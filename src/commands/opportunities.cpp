/*
 * Implements the review commands against the database. get_opportunities counts the matching rows,
 * reads one page, and joins each row with its source and target posts through a lookup of the
 * site's posts. update_opportunity_status stamps the applied time for "applied"; the total count
 * is saturated to 32 bits. The to_json functions give the reply shapes, with null for absent
 * optional fields.
 */
#include "commands/opportunities.h"

#include <cmath>
#include <unordered_map>

#include "time/rfc3339.h"
#include "utils/saturate.h"

namespace tavrin::commands {
namespace {

// JSON has no NaN or infinity, so such a score becomes none: NaN gives nullopt, 0.7 is kept.
std::optional<double> finite(std::optional<double> score) {
  if (score && !std::isfinite(*score)) return std::nullopt;
  return score;
}

}  // namespace

json::OrderedJson to_json(const OpportunityResponse& o) {
  return {{"id", o.id},
          {"source_post_id", o.source_post_id},
          {"source_title", o.source_title},
          {"source_url", o.source_url},
          {"source_builder_type", json::nullable(o.source_builder_type)},
          {"target_post_id", o.target_post_id},
          {"target_title", o.target_title},
          {"target_url", o.target_url},
          {"target_builder_type", json::nullable(o.target_builder_type)},
          {"keyword", o.keyword},
          {"context", json::nullable(o.context)},
          {"score", o.score ? json::OrderedJson(*o.score) : json::OrderedJson(nullptr)},
          {"ai_reasoning", json::nullable(o.ai_reasoning)},
          {"status", o.status},
          {"created_at", o.created_at}};
}

json::OrderedJson to_json(const PaginatedOpportunities& page) {
  json::OrderedJson items = json::OrderedJson::array();
  for (const auto& item : page.items) items.push_back(to_json(item));
  return {{"items", std::move(items)},
          {"total", page.total},
          {"page", page.page},
          {"per_page", page.per_page},
          {"total_pages", page.total_pages}};
}

Result<PaginatedOpportunities> get_opportunities(AppState& state, const std::string& site_id,
                                                 const std::optional<std::string>& status,
                                                 std::optional<std::uint32_t> page,
                                                 std::optional<std::uint32_t> per_page) {
  const auto& db = state.db();
  PaginatedOpportunities result;
  // A page of 0 is passed on and echoed as given.
  result.page = page.value_or(1);
  result.per_page = per_page.value_or(kDefaultOpportunitiesPerPage);

  auto total = db_err(db.count_opportunities_for_site(site_id, status));
  if (!total) return tl::unexpected(total.error());
  // A count above the 32-bit range saturates instead of wrapping.
  result.total = utils::saturate_cast<std::uint32_t>(*total);
  // Guards the division: a page size of 0 leaves total_pages at 0. The division rounds up: 25 rows
  // at 10 per page gives 2 + 1 = 3 pages.
  if (result.per_page > 0) {
    result.total_pages = result.total / result.per_page + (result.total % result.per_page != 0 ? 1 : 0);
  }

  auto rows = db_err(db.get_opportunities_for_site(site_id, status, result.page, result.per_page));
  if (!rows) return tl::unexpected(rows.error());
  // All of the site's posts are read once, not per row. by_id points into this vector, so the
  // vector must outlive the map.
  auto posts = db_err(db.get_posts_for_site(site_id));
  if (!posts) return tl::unexpected(posts.error());
  std::unordered_map<std::int64_t, const storage::models::Post*> by_id;
  // emplace keeps the first post when two share an id.
  for (const auto& post : *posts) by_id.emplace(post.id, &post);

  for (auto& row : *rows) {
    auto source = by_id.find(row.source_post_id);
    auto target = by_id.find(row.target_post_id);
    // Rows with a missing post are dropped here but stay in total, so a page may hold fewer than
    // per_page items.
    if (source == by_id.end() || target == by_id.end()) continue;
    // Row fields are moved, since each row is used once; post fields are copied, since one post
    // may appear in many rows.
    result.items.push_back({std::move(row.id), row.source_post_id, source->second->title,
                            source->second->permalink, source->second->builder_type, row.target_post_id,
                            target->second->title, target->second->permalink, target->second->builder_type,
                            std::move(row.keyword), std::move(row.context), finite(row.score),
                            std::move(row.ai_reasoning), std::move(row.status), std::move(row.created_at)});
  }
  return result;
}

Result<void> update_opportunity_status(AppState& state, const std::string& id, const std::string& status) {
  std::optional<std::string> applied_at;
  // Only the exact text "applied" gets a time; every other status passes none.
  if (status == "applied") applied_at = time::now_rfc3339();
  return db_err(state.db().update_opportunity_status(id, status, applied_at));
}

Result<std::uint32_t> get_total_opportunities_count(AppState& state, const std::optional<std::string>& status) {
  auto count = db_err(state.db().count_total_opportunities(status));
  if (!count) return tl::unexpected(count.error());
  // Saturated like the page total.
  return utils::saturate_cast<std::uint32_t>(*count);
}

}  // namespace tavrin::commands
