/*
 * Builds a site's capability row by copying the version, the eight flags of a plugin check and the
 * check time into a SitePluginCapabilities record.
 */
#include "commands/plugin_cache.h"

namespace tavrin::commands {

// version and checked_at are taken by value and moved in; the site id arrives as a view and is
// copied.
storage::models::SitePluginCapabilities capability_row(std::string_view site_id,
                                                        std::optional<std::string> version,
                                                        const wordpress::PluginCapabilities& flags,
                                                        std::string checked_at) {
  storage::models::SitePluginCapabilities row;
  row.site_id = std::string(site_id);
  row.plugin_version = std::move(version);
  row.supports_bricks = flags.supports_bricks;
  row.supports_elementor = flags.supports_elementor;
  row.supports_wpbakery = flags.supports_wpbakery;
  row.supports_beaver = flags.supports_beaver;
  row.bricks_detected = flags.bricks_detected;
  row.elementor_detected = flags.elementor_detected;
  row.wpbakery_detected = flags.wpbakery_detected;
  row.beaver_detected = flags.beaver_detected;
  row.checked_at = std::move(checked_at);
  return row;
}

}  // namespace tavrin::commands
