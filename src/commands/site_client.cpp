/*
 * Looks up a stored site and its application password in the secret store, then builds a WordPress
 * client from the site's base URL, user name and that password, returned together with the row.
 */
#include "commands/site_client.h"

#include "storage/secrets/secret_store.h"

namespace tavrin::commands {

Result<SiteClient> open_site_client(const storage::db::Database& db, const std::string& site_id,
                                    const wordpress::WpClientOptions& options) {
  auto site = db_err(db.get_site(site_id));
  if (!site) return tl::unexpected(site.error());
  if (!*site) return tl::unexpected(std::string("Site not found"));
  auto password = storage::SecretStore::get_wp_password(db, site_id);
  if (!password) return tl::unexpected(password.error());
  // The row exists but the secret store holds no password for it, so no client could authenticate.
  if (!*password) return tl::unexpected(std::string("Password not found. Please delete and re-add the site."));
  wordpress::WpClient client((*site)->base_url, (*site)->username, **password, options);
  return SiteClient{std::move(**site), std::move(client)};
}

}  // namespace tavrin::commands
