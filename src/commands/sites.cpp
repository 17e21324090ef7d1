/*
 * Implements the site commands over the database, the secret store and each site's vector
 * collection. add_site proves the credentials with WordPress before storing anything, then writes
 * the password secret before the row, and removes the secret again if the row cannot be created.
 * delete_site works in the other order, row first. Both destructive commands first refuse while a
 * job is active for the site. register_site_commands wraps each function in a handler that passes
 * errors through as command errors and sends absent values as JSON null.
 */
#include "commands/sites.h"

#include "logging.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "time/rfc3339.h"
#include "utils/uuid.h"
#include "vector/store.h"
#include "wordpress/client.h"
#include "wordpress/site_url.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::sites";

using storage::SecretStore;
using storage::models::Site;

// Copies every site field except the password column into the response shape.
SiteResponse site_response(const Site& site, std::int64_t post_count) {
  return {site.id, site.name, site.base_url, site.username, site.last_crawl_at, site.created_at, post_count};
}

// A failed count is shown as 0: the list must not fail for it.
SiteResponse with_post_count(AppState& state, const Site& site) {
  return site_response(site, state.db().get_post_count(site.id).value_or(0));
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Reads the four snake_case keys the add_site record spec declares; each must hold a string.
AddSiteRequest read_add_site_request(const json::Json& record) {
  return {record.at("name").get<std::string>(), record.at("url").get<std::string>(),
          record.at("username").get<std::string>(), record.at("app_password").get<std::string>()};
}

// Drops the site's vector collection. A store that cannot be opened (no site was ever
// processed) has nothing to drop; a failed drop is only logged.
void remove_site_vectors(AppState& state, AppHandle& app, const std::string& site_id) {
  // The dimension comes from the current provider settings, not from the vectors the site already
  // has.
  auto store = vector::init_store(app, vector::get_dimension_from_provider(state.db()), false);
  if (!store) return;
  if (auto dropped = store->delete_site_chunks(site_id); !dropped) {
    logging::warn(kTarget, "Failed to delete vector store for site {}: {}", site_id, dropped.error());
  }
}

}  // namespace

json::OrderedJson to_json(const SiteResponse& site) {
  return {{"id", site.id},
          {"name", site.name},
          {"base_url", site.base_url},
          {"username", site.username},
          {"last_crawl_at", json::nullable(site.last_crawl_at)},
          {"created_at", site.created_at},
          {"post_count", site.post_count}};
}

// Both optional fields are always emitted, as null when unset.
json::OrderedJson to_json(const ConnectionTestResult& result) {
  return {{"success", result.success},
          {"user_name", json::nullable(result.user_name)},
          {"error", json::nullable(result.error)}};
}

Result<SiteResponse> add_site(AppState& state, const AddSiteRequest& request) {
  // The URL is checked before any request is sent; the check's own error text is returned
  // unchanged.
  if (auto valid = wordpress::check_site_url(request.url); !valid) return tl::unexpected(valid.error());
  // The credentials are proven against the URL as typed, trailing slashes included; only the
  // stored base URL is trimmed.
  auto user = wordpress::WpClient(request.url, request.username, request.app_password).validate_auth();
  if (!user) return tl::unexpected("Connection failed: " + user.error());

  // Every add draws a fresh id, so adding the same URL twice creates two independent sites, each
  // with its own password entry.
  std::string id = utils::new_uuid_v4();
  std::string password_key = storage::wp_password_key(id);
  // The secret is written before the row: if this fails, the function returns before anything else
  // is stored, so there is nothing to undo.
  if (auto stored = SecretStore::set(state.db(), password_key, request.app_password); !stored) {
    return tl::unexpected(stored.error());
  }
  logging::info(kTarget, "Password stored for site: {}", id);

  // The password column holds only the marker; last_crawl_at stays empty until the first crawl.
  Site site{id,
            request.name,
            without_trailing_slashes(request.url),
            request.username,
            std::string(storage::models::kStoredPasswordMarker),
            std::nullopt,
            time::now_rfc3339()};
  if (auto created = db_err(state.db().create_site(site)); !created) {
    // No site refers to the password any more: it must not stay in the keychain.
    if (auto removed = SecretStore::delete_secret(state.db(), password_key); !removed) {
      logging::warn(kTarget, "Failed to delete password for site {}: {}", id, removed.error());
    }
    return tl::unexpected(created.error());
  }
  // A new site has no posts, so its count is 0 without a query.
  return site_response(site, 0);
}

Result<std::optional<SiteResponse>> get_site(AppState& state, const std::string& id) {
  auto site = db_err(state.db().get_site(id));
  if (!site) return tl::unexpected(site.error());
  if (!*site) return std::optional<SiteResponse>();
  return with_post_count(state, **site);
}

Result<std::vector<SiteResponse>> get_sites(AppState& state) {
  auto sites = db_err(state.db().get_all_sites());
  if (!sites) return tl::unexpected(sites.error());
  std::vector<SiteResponse> responses;
  responses.reserve(sites->size());
  // Each site costs one count query.
  for (const auto& site : *sites) responses.push_back(with_post_count(state, site));
  return responses;
}

Result<void> delete_site(AppState& state, AppHandle& app, const std::string& id) {
  logging::info(kTarget, "Deleting site: {}", id);
  // The refusal is returned as it is, before anything is deleted.
  if (auto free = state.require_no_active_job(id); !free) return free;

  // The row goes first: if it cannot be deleted, the site keeps its password and its
  // vectors and stays usable. The cascade removes every other row of the site.
  if (auto deleted = state.db().delete_site(id); !deleted) {
    logging::error(kTarget, "Failed to delete site {} from database: {}", id, deleted.error().message);
    // On failure the password and vectors are untouched, so the site stays whole.
    return db_err(std::move(deleted));
  }
  if (auto removed = SecretStore::delete_secret(state.db(), storage::wp_password_key(id)); !removed) {
    logging::warn(kTarget, "Failed to delete password for site {}: {}", id, removed.error());
  }
  remove_site_vectors(state, app, id);
  logging::info(kTarget, "Site deleted successfully: {}", id);
  return {};
}

Result<void> reset_site_data(AppState& state, AppHandle& app, const std::string& site_id) {
  logging::info(kTarget, "Resetting data for site: {}", site_id);
  if (auto free = state.require_no_active_job(site_id); !free) return free;
  // The vectors go before the database rows; when the store cannot be opened this step is skipped
  // without an error.
  remove_site_vectors(state, app, site_id);

  using Step = storage::db::DbResult<void> (storage::db::Repositories::*)(std::string_view) const;
  struct Deletion {
    Step step;
    std::string_view failure;
  };
  // The table order is the execution order; each message template takes the site id, then the
  // error text.
  static constexpr Deletion kDeletions[] = {
      {&storage::db::Repositories::delete_opportunities_for_site, "Failed to delete opportunities for site {}: {}"},
      {&storage::db::Repositories::delete_existing_links_for_site, "Failed to delete existing links for site {}: {}"},
      {&storage::db::Repositories::delete_chunks_for_site, "Failed to delete chunks for site {}: {}"},
      {&storage::db::Repositories::delete_embeddings_for_site, "Failed to delete embeddings for site {}: {}"},
      {&storage::db::Repositories::delete_site_profile, "Failed to delete site profile for site {}: {}"},
      {&storage::db::Repositories::delete_posts_for_site, "Failed to delete posts for site {}: {}"},
      {&storage::db::Repositories::reset_site_stats, "Failed to reset site stats for site {}: {}"},
  };
  // A default-constructed Result<void> is success; it is overwritten only once, by the first
  // failure.
  Result<void> outcome;
  for (const auto& deletion : kDeletions) {
    auto done = (state.db().*deletion.step)(site_id);
    if (done) continue;
    // fmt::runtime is needed because the format string comes from the table at run time rather
    // than as a literal checked at compile time.
    logging::warn(kTarget, fmt::runtime(deletion.failure), site_id, done.error().message);
    // The remaining steps still run; the caller learns of the first failure.
    if (outcome) outcome = db_err(std::move(done));
  }
  // The success log line is written only when every step succeeded.
  if (!outcome) return outcome;
  logging::info(kTarget, "Site data reset successfully: {}", site_id);
  return {};
}

ConnectionTestResult test_wp_connection(const std::string& url, const std::string& username,
                                        const std::string& app_password) {
  // Every failure is folded into the result with success false, so this command itself never
  // fails.
  if (auto valid = wordpress::check_site_url(url); !valid) return {false, std::nullopt, valid.error()};
  auto user = wordpress::WpClient(url, username, app_password).validate_auth();
  if (!user) return {false, std::nullopt, user.error()};
  return {true, std::move(user->name), std::nullopt};
}

void register_site_commands(CommandRegistry& registry) {
  registry.add({"add_site",
                {ParamSpec::record("request", {"name", "url", "username", "app_password"})},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto site = add_site(*context.state, read_add_site_request(args.record("request")));
                  if (!site) return tl::unexpected(site.error());
                  return to_json(*site);
                }});
  registry.add({"get_site", {ParamSpec::string("id")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto site = get_site(*context.state, args.string("id"));
                  if (!site) return tl::unexpected(site.error());
                  // An unknown id is not an error; the handler answers null.
                  if (!*site) return nullptr;
                  return to_json(**site);
                }});
  registry.add({"get_sites", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  auto sites = get_sites(*context.state);
                  if (!sites) return tl::unexpected(sites.error());
                  // With no sites the answer is an empty array, never null.
                  json::OrderedJson list = json::OrderedJson::array();
                  for (const auto& site : *sites) list.push_back(to_json(site));
                  return list;
                }});
  registry.add({"delete_site", {ParamSpec::string("id")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto deleted = delete_site(*context.state, *context.app, args.string("id"));
                  if (!deleted) return tl::unexpected(deleted.error());
                  return nullptr;
                }});
  // The argument names differ between commands: get_site and delete_site take id, while this one
  // and the profile and plugin commands take siteId.
  registry.add({"reset_site_data", {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto reset = reset_site_data(*context.state, *context.app, args.string("siteId"));
                  if (!reset) return tl::unexpected(reset.error());
                  return nullptr;
                }});
  registry.add({"test_wp_connection",
                {ParamSpec::string("url"), ParamSpec::string("username"), ParamSpec::string("appPassword")},
                [](const CommandContext&, const Args& args) -> CommandResult {
                  return to_json(
                      test_wp_connection(args.string("url"), args.string("username"), args.string("appPassword")));
                }});
  registry.add({"get_site_profile", {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto profile = get_site_profile(*context.state, args.string("siteId"));
                  if (!profile) return tl::unexpected(profile.error());
                  if (!*profile) return nullptr;
                  return to_json(**profile);
                }});
  // The status is always answered as an object; only a failed read gives an error.
  registry.add({"get_plugin_status", {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto status = get_plugin_status(*context.state, args.string("siteId"));
                  if (!status) return tl::unexpected(status.error());
                  return to_json(*status);
                }});
}

}  // namespace tavrin::commands
