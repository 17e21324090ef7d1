/*
 * Tests KeyedMutex with eight threads and with scoped lock objects. Holders of one key must never
 * overlap, and locks on different keys must not block each other. `keys_in_use` must drop back as
 * lock objects are destroyed, including lock objects that were moved.
 */
#include "utils/keyed_mutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tavrin::utils {
namespace {

TEST(KeyedMutex, HoldersOfOneKeyRunOneAtATime) {
  KeyedMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto lock = mutex.lock("site/1");
        // Each holder raises `inside` and folds that count into `most` by compare-and-swap. A peak
        // above 1 would mean two holders were inside at once.
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most.load(), 1);
  // Once every lock is released, no entry for the key remains.
  EXPECT_EQ(mutex.keys_in_use(), 0u);
}

TEST(KeyedMutex, OtherKeysDoNotWaitAndUnusedKeysAreDropped) {
  KeyedMutex mutex;
  auto held = mutex.lock("site/1");
  EXPECT_EQ(mutex.keys_in_use(), 1u);
  std::thread other([&] {
    auto lock = mutex.lock("site/2");
    EXPECT_EQ(mutex.keys_in_use(), 2u);
  });
  other.join();  // would never return if "site/2" waited for "site/1"
  EXPECT_EQ(mutex.keys_in_use(), 1u);

  // Moving a lock keeps the key held. The key is freed only when the last owner is destroyed.
  auto moved = std::move(held);
  EXPECT_EQ(mutex.keys_in_use(), 1u);
  { auto gone = std::move(moved); }
  EXPECT_EQ(mutex.keys_in_use(), 0u);
  auto again = mutex.lock("site/1");  // the key is free again
  EXPECT_EQ(mutex.keys_in_use(), 1u);
}

}  // namespace
}  // namespace tavrin::utils
