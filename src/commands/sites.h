// Site management commands: add_site, get_site, get_sites, delete_site, reset_site_data,
// test_wp_connection, get_plugin_status (plugin_status.cpp) and get_site_profile
// (site_profile.cpp).
//
// A site's row holds only the marker "[stored]" for its application password; the password
// itself is kept by the secret store under "wp_password_{site id}". Handlers keep no
// state; they may run concurrently on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_handle.h"
#include "dispatch.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"
#include "storage/models/records.h"

namespace tavrin::commands {

// The one argument of add_site (snake_case keys inside the record).
struct AddSiteRequest {
  std::string name;
  std::string url;
  std::string username;
  std::string app_password;
};

// A site as the interface sees it: the stored site without its password column, plus its
// number of stored posts and pages.
struct SiteResponse {
  std::string id;
  std::string name;
  std::string base_url;
  std::string username;
  std::optional<std::string> last_crawl_at;
  std::string created_at;
  std::int64_t post_count = 0;
};
json::OrderedJson to_json(const SiteResponse& site);

// Exactly one of `user_name` and `error` is set.
struct ConnectionTestResult {
  bool success = false;
  std::optional<std::string> user_name;
  std::optional<std::string> error;
};
json::OrderedJson to_json(const ConnectionTestResult& result);

// What get_plugin_status reports: the companion plugin's answer (live or cached) and the
// site's number of page-builder-like posts.
struct PluginStatus {
  bool installed = false;
  std::optional<std::string> plugin_version;
  bool supports_bricks = false;
  bool supports_elementor = false;
  bool supports_wpbakery = false;
  bool supports_beaver = false;
  bool bricks_detected = false;
  bool elementor_detected = false;
  bool wpbakery_detected = false;
  bool beaver_detected = false;
  std::optional<std::string> checked_at;
  std::int32_t builder_post_count = 0;
};
json::OrderedJson to_json(const PluginStatus& status);

// Checks the URL (http or https only) and the credentials with WordPress, stores the
// password in the secret store, then the site. Errors: "Validation error: {}",
// "Connection failed: {}", the secret store's text, "Database error: {}"; on any of them
// nothing of the site is left stored.
Result<SiteResponse> add_site(AppState& state, const AddSiteRequest& request);

// The site, or none when no site has that id. A failed post count gives 0.
Result<std::optional<SiteResponse>> get_site(AppState& state, const std::string& id);
// Every site, newest first.
Result<std::vector<SiteResponse>> get_sites(AppState& state);

// Refused while a job runs for the site. Deletes the site's row (and through the cascade
// all its data) first, then its password, then its vector collection; a failed password
// or collection removal is only logged. The application handle locates the vectors.
Result<void> delete_site(AppState& state, AppHandle& app, const std::string& id);

// Refused while a job runs for the site. Deletes what crawl, processing and analysis
// produced (the vector collection, then posts, links, chunks, embeddings, opportunities,
// profile) and clears the last crawl time; keeps the site, its password, its plugin row
// and its job history. Every step runs even when an earlier one fails; the first
// database failure is then the error (a failed collection removal is only logged).
Result<void> reset_site_data(AppState& state, AppHandle& app, const std::string& site_id);

// Proves the credentials with one request; every failure comes back inside the result.
ConnectionTestResult test_wp_connection(const std::string& url, const std::string& username,
                                        const std::string& app_password);

// Asks the plugin live (and caches the answer) when the site's password is at hand, else
// or when the request fails answers from the cached row. Errors: "Database error: {}",
// "Site not found".
Result<PluginStatus> get_plugin_status(AppState& state, const std::string& site_id);

// The stored site profile as the interface shows it (its signals, counts and content
// style stay inside).
struct SiteProfileResponse {
  std::string site_id;
  std::string detected_type;
  std::optional<std::string> niche;
  std::optional<std::string> audience;
  std::optional<std::string> tone;
  std::optional<std::string> themes;
  std::optional<double> ai_confidence;
  std::string analyzed_at;
};
json::OrderedJson to_json(const SiteProfileResponse& profile);

// The profile the last sync stored, or none when no sync profiled the site. Error:
// "Database error: {}".
Result<std::optional<SiteProfileResponse>> get_site_profile(AppState& state, const std::string& site_id);

void register_site_commands(CommandRegistry& registry);

}  // namespace tavrin::commands
