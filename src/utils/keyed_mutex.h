// A mutex per key, made on demand: holders of one key run one at a time, holders of
// different keys never wait on each other. A key's entry lives only while someone holds
// or waits for it, so the map stays as small as the work in flight. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavrin::utils {

class KeyedMutex {
  struct Entry {
    std::mutex mutex;
    std::size_t users = 0;  // holders and waiters; guarded by KeyedMutex::mutex_
  };

 public:
  // Holds one key until destroyed. Move-only.
  class Lock {
   public:
    Lock(Lock&& other) noexcept : owner_(other.owner_), entry_(other.entry_) { other.owner_ = nullptr; }
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    ~Lock();

   private:
    friend class KeyedMutex;
    Lock(KeyedMutex* owner, std::map<std::string, Entry>::iterator entry) : owner_(owner), entry_(entry) {}
    KeyedMutex* owner_;
    std::map<std::string, Entry>::iterator entry_;
  };

  KeyedMutex() = default;
  KeyedMutex(const KeyedMutex&) = delete;
  KeyedMutex& operator=(const KeyedMutex&) = delete;

  // Waits until no one else holds `key`, then holds it.
  Lock lock(const std::string& key);

  // Keys held or waited for now (for tests).
  std::size_t keys_in_use() const;

 private:
  mutable std::mutex mutex_;
  // A std::map: its iterators, which the locks keep, stay valid while other keys come and go.
  std::map<std::string, Entry> entries_;
};

}  // namespace tavrin::utils
