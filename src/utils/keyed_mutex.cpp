/*
 * Locking holds the map mutex only long enough to find or create the key's entry and count the
 * caller, then blocks on that key's own mutex outside it.
 */
#include "utils/keyed_mutex.h"

namespace tavrin::utils {

KeyedMutex::Lock::~Lock() {
  if (!owner_) return;
  entry_->second.mutex.unlock();
  std::lock_guard guard(owner_->mutex_);
  // The entry is erased only when its last holder or waiter leaves, so every waiter's iterator
  // stays valid.
  if (--entry_->second.users == 0) owner_->entries_.erase(entry_);
}

KeyedMutex::Lock KeyedMutex::lock(const std::string& key) {
  std::map<std::string, Entry>::iterator entry;
  {
    std::lock_guard guard(mutex_);
    entry = entries_.try_emplace(key).first;
    ++entry->second.users;
  }
  entry->second.mutex.lock();
  return Lock(this, entry);
}

std::size_t KeyedMutex::keys_in_use() const {
  std::lock_guard guard(mutex_);
  return entries_.size();
}

}  // namespace tavrin::utils
