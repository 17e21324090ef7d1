/*
 * Keeps keychain items in a map keyed by account, guarded by one mutex that every method takes.
 * store, lookup and clear check the unreachable switch first and fail before touching the map, and
 * store may keep the stored_instead value in place of the secret. item, put and erase ignore both
 * switches, so a test can inspect or change items even while the keychain is failing.
 */
#include "support/memory_keychain.h"

namespace tavrin::testing {

using storage::KeychainError;

tl::expected<void, KeychainError> MemoryKeychain::store(std::string_view account, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (unreachable_) return tl::unexpected(KeychainError{*unreachable_});
  items_[std::string(account)] = stored_instead_ ? *stored_instead_ : std::string(secret);
  return {};
}

tl::expected<std::optional<std::string>, KeychainError> MemoryKeychain::lookup(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (unreachable_) return tl::unexpected(KeychainError{*unreachable_});
  // The std::less<> comparator lets find take the string_view directly, without building a
  // std::string key.
  auto found = items_.find(account);
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

tl::expected<bool, KeychainError> MemoryKeychain::clear(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (unreachable_) return tl::unexpected(KeychainError{*unreachable_});
  auto found = items_.find(account);
  // A missing account is not an error: the result is false, and true only when an item was
  // actually removed.
  if (found == items_.end()) return false;
  items_.erase(found);
  return true;
}

void MemoryKeychain::set_unreachable(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  unreachable_ = std::move(message);
}

void MemoryKeychain::set_stored_instead(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  stored_instead_ = std::move(value);
}

std::optional<std::string> MemoryKeychain::item(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(account);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void MemoryKeychain::put(const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  items_[account] = secret;
}

void MemoryKeychain::erase(const std::string& account) {
  std::lock_guard lock(mutex_);
  items_.erase(account);
}

}  // namespace tavrin::testing
