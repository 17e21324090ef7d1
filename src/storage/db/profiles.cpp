// Repository of table site_profiles.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {
namespace {

models::SiteProfile row_to_profile(RowReader& row) {
  // Indexes follow the SELECT order of get_site_profile. The three has_ flags are read with
  // row.boolean, and upsert_site_profile binds them as bools directly, with no 0/1 conversion as
  // for plugin capabilities.
  models::SiteProfile p;
  p.site_id = row.text(0);
  p.detected_type = row.text(1);
  p.has_products = row.boolean(2);
  p.has_blog = row.boolean(3);
  p.has_docs = row.boolean(4);
  // Columns 5 to 15 are nullable and read as optionals. ai_confidence, the only floating column,
  // is read as an optional double.
  p.avg_post_length = row.opt_i32(5);
  p.total_posts = row.opt_i32(6);
  p.total_pages = row.opt_i32(7);
  p.category_count = row.opt_i32(8);
  p.tag_count = row.opt_i32(9);
  p.niche = row.opt_text(10);
  p.audience = row.opt_text(11);
  p.tone = row.opt_text(12);
  p.themes = row.opt_text(13);
  p.content_style = row.opt_text(14);
  p.ai_confidence = row.opt_f64(15);
  // analyzed_at, like detected_type, is read as required text.
  p.analyzed_at = row.text(16);
  return p;
}

}  // namespace

// Returns nullopt when the site has no profile yet.
DbResult<std::optional<models::SiteProfile>> Repositories::get_site_profile(std::string_view site_id) const {
  return run([&](Connection& c) {
    return c.query_optional(
        "SELECT site_id, detected_type, has_products, has_blog, has_docs, avg_post_length, total_posts, "
        "total_pages, category_count, tag_count, niche, audience, tone, themes, content_style, ai_confidence, "
        "analyzed_at FROM site_profiles WHERE site_id = ?1",
        row_to_profile, site_id);
  });
}

DbResult<void> Repositories::upsert_site_profile(const models::SiteProfile& p) const {
  return run([&](Connection& c) {
    // The arguments bind to ?1..?17 in the column-list order. Every column except site_id appears
    // in DO UPDATE, so a later upsert overwrites the whole stored profile.
    return c.execute(
        "INSERT INTO site_profiles (site_id, detected_type, has_products, has_blog, has_docs, avg_post_length, "
        "total_posts, total_pages, category_count, tag_count, niche, audience, tone, themes, content_style, "
        "ai_confidence, analyzed_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
        "ON CONFLICT(site_id) DO UPDATE SET "
        "detected_type = excluded.detected_type, has_products = excluded.has_products, "
        "has_blog = excluded.has_blog, has_docs = excluded.has_docs, avg_post_length = excluded.avg_post_length, "
        "total_posts = excluded.total_posts, total_pages = excluded.total_pages, "
        "category_count = excluded.category_count, tag_count = excluded.tag_count, niche = excluded.niche, "
        "audience = excluded.audience, tone = excluded.tone, themes = excluded.themes, "
        "content_style = excluded.content_style, ai_confidence = excluded.ai_confidence, "
        "analyzed_at = excluded.analyzed_at",
        p.site_id, p.detected_type, p.has_products, p.has_blog, p.has_docs, p.avg_post_length, p.total_posts,
        p.total_pages, p.category_count, p.tag_count, p.niche, p.audience, p.tone, p.themes, p.content_style,
        p.ai_confidence, p.analyzed_at);
  });
}

DbResult<void> Repositories::delete_site_profile(std::string_view site_id) const {
  // Deleting a profile that does not exist changes nothing and returns success.
  return run([&](Connection& c) { return c.execute("DELETE FROM site_profiles WHERE site_id = ?1", site_id); });
}

}  // namespace tavrin::storage::db
