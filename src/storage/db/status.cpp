// The processing-status counts of a site.
#include "storage/db/repositories.h"

namespace tavrin::storage::db {

DbResult<models::ProcessingStatus> Repositories::get_processing_status(std::string_view site_id) const {
  // One hold of the lock for all five counts, so they agree with each other.
  return run([&](Connection& c) -> DbResult<models::ProcessingStatus> {
    static constexpr std::string_view kQueries[] = {
        "SELECT COUNT(*) FROM posts WHERE site_id = ?1",
        "SELECT COUNT(*) FROM posts WHERE site_id = ?1 AND content_markdown IS NOT NULL",
        "SELECT COUNT(*) FROM posts WHERE site_id = ?1 AND content_clean IS NOT NULL",
        "SELECT COUNT(*) FROM chunks WHERE site_id = ?1",
        "SELECT COUNT(*) FROM chunks WHERE site_id = ?1 AND embedded_at IS NOT NULL",
    };
    std::int32_t counts[5] = {};
    for (int i = 0; i < 5; ++i) {
      auto count = c.query_i32(kQueries[i], site_id);
      if (!count) return tl::unexpected(count.error());
      counts[i] = *count;
    }
    return models::ProcessingStatus{counts[0], counts[1], counts[2], counts[3], counts[4]};
  });
}

}  // namespace tavrin::storage::db
