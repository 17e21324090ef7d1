// The keychain of a Linux desktop: the Secret Service (gnome-keyring, KWallet) reached over
// the D-Bus session bus through libsecret. Items are stored in the default collection
// with the attributes "service" and "account". Safe to call from any thread; calls are
// served one at a time, and each blocks its thread until the service answers, at most
// about a minute (then it fails as cancelled).
#pragma once

#include <string>

#include "storage/secrets/keychain.h"

namespace tavrin::storage {

class SecretServiceKeychain final : public Keychain {
 public:
  // `service` names the application; every item of this keychain carries it.
  explicit SecretServiceKeychain(std::string service) : service_(std::move(service)) {}

  tl::expected<void, KeychainError> store(std::string_view account, std::string_view secret) override;
  tl::expected<std::optional<std::string>, KeychainError> lookup(std::string_view account) override;
  tl::expected<bool, KeychainError> clear(std::string_view account) override;

 private:
  std::string service_;
};

}  // namespace tavrin::storage
