/*
 * Keeps secrets in the system keychain and uses the settings table as a marker or as a fallback
 * holding the value itself. keychain() creates one shared SecretServiceKeychain on first use, and
 * use_keychain swaps in another and returns the previous one. A read asks the keychain first, then
 * the settings row. A write stores into the keychain, reads the value back, and only then marks
 * the setting. Deletion clears the keychain item and then the setting.
 */
#include "storage/secrets/secret_store.h"

#include <fmt/format.h>

#include <mutex>

#include "app_handle.h"
#include "logging.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_service_keychain.h"

namespace tavrin::storage {
namespace {

constexpr std::string_view kTarget = "tavrin::storage::secrets";

std::mutex g_keychain_mutex;
// Handed out as a shared_ptr, so a caller keeps its keychain alive even after use_keychain
// replaces it.
std::shared_ptr<Keychain> g_keychain;  // guarded by g_keychain_mutex; created on first use

std::string unavailable(const KeychainError& error) { return fmt::format("Keychain unavailable: {}", error.message); }

}  // namespace

std::shared_ptr<Keychain> SecretStore::keychain() {
  std::lock_guard lock(g_keychain_mutex);
  if (!g_keychain) g_keychain = std::make_shared<SecretServiceKeychain>(std::string(kAppIdentifier));
  return g_keychain;
}

std::shared_ptr<Keychain> SecretStore::use_keychain(std::shared_ptr<Keychain> keychain) {
  std::lock_guard lock(g_keychain_mutex);
  return std::exchange(g_keychain, std::move(keychain));
}

Result<std::optional<std::string>> SecretStore::get(const db::Database& db, std::string_view key) {
  auto from_keychain = keychain()->lookup(key);
  // A keychain hit wins even over a plain value in settings; a keychain error is held back because
  // settings may still have the secret.
  if (from_keychain && *from_keychain) return std::move(*from_keychain);

  auto row = db_err(db.get_setting(key));
  if (!row) return tl::unexpected(row.error());
  const bool marker = *row == kKeychainMarker;
  // An empty value or the marker is not a usable secret.
  const bool in_the_clear = *row && !row->value().empty() && !marker;
  if (in_the_clear) return std::move(*row);
  // The keychain did not answer: the secret may well be there, so it is not "missing".
  if (!from_keychain) return tl::unexpected(unavailable(from_keychain.error()));
  if (marker) logging::warn(kTarget, "Secret '{}' marked as keychain but not found", key);
  // Neither place holds the key, and the keychain answered, so the result is an empty optional
  // rather than an error.
  return std::optional<std::string>();
}

Result<void> SecretStore::set(const db::Database& db, std::string_view key, std::string_view value) {
  auto keychain = SecretStore::keychain();
  std::optional<std::string> failure;
  // The read-back catches a store that reported success but kept nothing, or kept a value cut at a
  // NUL.
  if (auto stored = keychain->store(key, value); !stored) {
    failure = unavailable(stored.error());
  } else if (auto read_back = keychain->lookup(key); !read_back) {
    failure = unavailable(read_back.error());
  } else if (*read_back != value) {
    failure = fmt::format("Keychain unavailable for '{}': the secret was not stored", key);
  }
  if (failure) {
    logging::warn(kTarget, "Keychain unavailable for '{}': the secret was not stored", key);
    return tl::unexpected(*failure);
  }
  // The marker is written only after the keychain confirmed the value; if this write fails, the
  // keychain already holds the new secret.
  if (auto marked = db_err(db.set_setting(key, kKeychainMarker)); !marked) return marked;
  logging::info(kTarget, "Secret '{}' stored in keychain", key);
  return {};
}

Result<void> SecretStore::delete_secret(const db::Database& db, std::string_view key) {
  // The caller goes on either way; the warning is the only trace of a secret that outlives
  // what it belonged to.
  if (auto cleared = keychain()->clear(key); !cleared) {
    logging::warn(kTarget, "Keychain unavailable for '{}': the secret was not deleted ({})", key,
                  cleared.error().message);
  }
  // The setting is deleted whatever the keychain answered; only a database failure fails the call.
  return db_err(db.delete_setting(key));
}

Result<std::optional<std::string>> SecretStore::get_api_key(const db::Database& db, std::string_view provider) {
  return get(db, provider_api_key(provider));
}

Result<std::optional<std::string>> SecretStore::get_wp_password(const db::Database& db, std::string_view site_id) {
  return get(db, wp_password_key(site_id));
}

bool SecretStore::has_api_key(const db::Database& db, std::string_view provider) {
  auto key = get_api_key(db, provider);
  // A keychain or database error counts as having no key.
  return key && key->has_value();
}

}  // namespace tavrin::storage
