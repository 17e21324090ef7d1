// The cached answer of the companion plugin's check: the one capability row per site that
// the crawl and the plugin status command write. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/models/records.h"
#include "wordpress/plugin.h"

namespace tavrin::commands {

// The row for `site_id`: `version`, the eight support and detection flags of `flags`
// (all false by default) and `checked_at`.
storage::models::SitePluginCapabilities capability_row(std::string_view site_id,
                                                        std::optional<std::string> version,
                                                        const wordpress::PluginCapabilities& flags,
                                                        std::string checked_at);

}  // namespace tavrin::commands
