// A keychain held in memory, for tests: items by account, with switches that make it
// unreachable or make it keep something other than what it was given. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "storage/secrets/keychain.h"

namespace tavrin::testing {

class MemoryKeychain final : public storage::Keychain {
 public:
  tl::expected<void, storage::KeychainError> store(std::string_view account, std::string_view secret) override;
  tl::expected<std::optional<std::string>, storage::KeychainError> lookup(std::string_view account) override;
  tl::expected<bool, storage::KeychainError> clear(std::string_view account) override;

  // Every call fails with `message` (nullopt: calls work again).
  void set_unreachable(std::optional<std::string> message);
  // `store` keeps this value instead of the one it is given.
  void set_stored_instead(std::optional<std::string> value);

  // Direct access to the items, as another program would change them.
  std::optional<std::string> item(const std::string& account) const;
  void put(const std::string& account, const std::string& secret);
  void erase(const std::string& account);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> unreachable_;
  std::optional<std::string> stored_instead_;
};

}  // namespace tavrin::testing
