// The WordPress client of one stored site: its row, and a client built from its base URL,
// user name and the application password kept in the secret store. For operations that
// talk to a site they know only by id (crawl, apply). Stateless; any thread.
#pragma once

#include <string>

#include "error.h"
#include "storage/db/database.h"
#include "storage/models/records.h"
#include "wordpress/client.h"

namespace tavrin::commands {

struct SiteClient {
  storage::models::Site site;
  wordpress::WpClient client;
};

// Errors: "Database error: {}", "Site not found", the secret store's text, "Password not
// found. Please delete and re-add the site.".
Result<SiteClient> open_site_client(const storage::db::Database& db, const std::string& site_id,
                                    const wordpress::WpClientOptions& options = {});

}  // namespace tavrin::commands
