// The steps of applying one opportunity: loading what it names, the two ways of writing
// its link (directly through the REST API, or through the companion plugin for
// builder-owned content) and marking it applied. Used by apply.cpp and
// apply_preview.cpp only. The write paths run inside the post's turn (see apply.h).
#pragma once

#include <string>
#include <utility>

#include "commands/apply.h"
#include "commands/site_client.h"
#include "storage/db/database.h"
#include "storage/models/records.h"

namespace tavrin::commands::apply_steps {

// Errors: "Database error: {}", "Opportunity not found".
Result<storage::models::Opportunity> load_opportunity(const storage::db::Database& db, const std::string& id);

struct SourceAndTarget {
  storage::models::Post source;
  storage::models::Post target;
};

// The opportunity's source post, then its target post. Errors: "Database error: {}",
// "Source post not found", "Target post not found".
Result<SourceAndTarget> load_posts(const storage::db::Database& db, const storage::models::Opportunity& opportunity);

// Everything an apply reads before it turns to WordPress.
struct ApplyTarget {
  storage::models::Opportunity opportunity;
  SiteClient site;
  storage::models::Post source;
  storage::models::Post target;
};

// A result with `success` false and no time of application.
ApplyResult not_applied(const std::string& opportunity_id, std::string message);

// Reads the post's raw content, inserts the link at the keyword's first linkable
// occurrence and saves the whole content back; writes nothing when the post already
// links to the target or WordPress would filter its HTML for this user.
Result<ApplyResult> apply_directly(const storage::db::Database& db, const ApplyTarget& apply);

// Asks the companion plugin to insert the link into the builder's content, when the
// plugin cached for the site supports that builder.
Result<ApplyResult> apply_via_plugin(const storage::db::Database& db, const ApplyTarget& apply);

}  // namespace tavrin::commands::apply_steps
