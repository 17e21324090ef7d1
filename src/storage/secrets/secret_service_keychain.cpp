#include "storage/secrets/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace tavrin::storage {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.tavrin.app.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Takes ownership of a GError and turns it into the keychain's error.
KeychainError take_error(GError* error) {
  KeychainError result{error && error->message ? error->message : "unknown Secret Service error"};
  g_clear_error(&error);
  return result;
}

}  // namespace

tl::expected<void, KeychainError> SecretServiceKeychain::store(std::string_view account, std::string_view secret) {
  const std::string account_text(account);
  // libsecret takes the password as a C string: a secret holding a NUL is cut there,
  // which the caller's read-back check detects.
  const std::string secret_text(secret);
  const auto label = fmt::format("{}: {}", service_, account_text);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               secret_text.c_str(), nullptr, &error, "service", service_.c_str(),
                                               "account", account_text.c_str(), nullptr);
  if (!stored || error) return tl::unexpected(take_error(error));
  return {};
}

tl::expected<std::optional<std::string>, KeychainError> SecretServiceKeychain::lookup(std::string_view account) {
  const std::string account_text(account);
  GError* error = nullptr;
  gchar* password = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                                account_text.c_str(), nullptr);
  if (error) {
    secret_password_free(password);
    return tl::unexpected(take_error(error));
  }
  if (!password) return std::optional<std::string>();
  std::string value(password);
  secret_password_free(password);
  return std::optional<std::string>(std::move(value));
}

tl::expected<bool, KeychainError> SecretServiceKeychain::clear(std::string_view account) {
  const std::string account_text(account);
  GError* error = nullptr;
  gboolean cleared = secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                                account_text.c_str(), nullptr);
  if (error) return tl::unexpected(take_error(error));
  return cleared != FALSE;
}

}  // namespace tavrin::storage
