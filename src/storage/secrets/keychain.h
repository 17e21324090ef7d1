// The system keychain as the secret store sees it: password items named by an account
// (the secret's key) under one service. Implementations: the Secret Service
// (secret_service_keychain.h) and, in tests, an in-memory one. Implementations must be
// safe to call from any thread; calls may block while the keychain answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tavrin::storage {

// Why the keychain could not do what was asked: it cannot be reached, is locked or
// refused. A missing item is not an error.
struct KeychainError {
  std::string message;
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // Stores `secret` as the password of the account's item, replacing an existing one.
  virtual tl::expected<void, KeychainError> store(std::string_view account, std::string_view secret) = 0;

  // The account's password (possibly empty), or nullopt when there is no such item.
  virtual tl::expected<std::optional<std::string>, KeychainError> lookup(std::string_view account) = 0;

  // Deletes the account's item; false when there was none.
  virtual tl::expected<bool, KeychainError> clear(std::string_view account) = 0;
};

}  // namespace tavrin::storage
