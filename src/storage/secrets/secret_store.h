// `SecretStore` keeps the application's secrets (WordPress application passwords, AI API
// keys) in the system keychain. The settings table holds, under the same key, only the
// marker "[keychain]"; a secret is never written to the database or a log, nor put in
// an error text. When the keychain cannot be reached, storing and reading fail with
// "Keychain unavailable: {}" instead of falling back or reporting the secret missing.
//
// The store keeps no state of its own: its functions take the database handle and a key
// (see keys.h). Safe to call from any thread; keychain calls run on the caller's thread
// outside the database lock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "storage/db/database.h"
#include "storage/secrets/keychain.h"

namespace tavrin::storage {

class SecretStore {
 public:
  // The secret (an empty keychain password counts), nullopt when none is stored, or the
  // error "Database error: {}" or "Keychain unavailable: {}". A secret left in the clear
  // in the settings row by an older version is still returned.
  static Result<std::optional<std::string>> get(const db::Database& db, std::string_view key);

  // Stores the secret in the keychain, checks it by reading it back, and then marks the
  // settings row. Fails with "Keychain unavailable: {}" when the keychain cannot be
  // reached, "Keychain unavailable for '{}': the secret was not stored" when it did not
  // keep the value, or "Database error: {}" (the keychain then keeps the secret).
  static Result<void> set(const db::Database& db, std::string_view key, std::string_view value);

  // Removes the keychain item (keychain errors are ignored) and the settings row.
  static Result<void> delete_secret(const db::Database& db, std::string_view key);

  // `get` of "{provider}_api_key" and of "wp_password_{site id}".
  static Result<std::optional<std::string>> get_api_key(const db::Database& db, std::string_view provider);
  static Result<std::optional<std::string>> get_wp_password(const db::Database& db, std::string_view site_id);

  // Whether `get_api_key` yields a secret; an error counts as no key.
  static bool has_api_key(const db::Database& db, std::string_view provider);

  // The keychain every call uses: the Secret Service under the application identifier
  // until another one is installed (tests). Returns the one it replaces.
  static std::shared_ptr<Keychain> use_keychain(std::shared_ptr<Keychain> keychain);
  static std::shared_ptr<Keychain> keychain();
};

}  // namespace tavrin::storage
