// The names under which secrets are kept, shared by the secret store and by the commands
// that must not read or write them as ordinary settings. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::storage {

// The settings value that records that the keychain holds the secret of that key.
inline constexpr std::string_view kKeychainMarker = "[keychain]";

inline constexpr std::string_view kWpPasswordPrefix = "wp_password_";
inline constexpr std::string_view kApiKeySuffix = "_api_key";

// "wp_password_{site id}": the WordPress application password of a site.
inline std::string wp_password_key(std::string_view site_id) {
  return std::string(kWpPasswordPrefix).append(site_id);
}

// "{provider}_api_key": the API key of an AI provider ("openai", "voyage", ...).
inline std::string provider_api_key(std::string_view provider) {
  return std::string(provider).append(kApiKeySuffix);
}

// Whether `key` names a secret of the secret store rather than an ordinary setting.
inline bool is_secret_key(std::string_view key) {
  return key.starts_with(kWpPasswordPrefix) || key.ends_with(kApiKeySuffix);
}

}  // namespace tavrin::storage
