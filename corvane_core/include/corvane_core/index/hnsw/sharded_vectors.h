// `ShardedVectors`: which nodes' vectors the exact scan sees. A node enters when it is
// inserted through the index (never when loaded), so after a load the exact scan starts
// empty. The vectors themselves are the graph's own copies, which never change once
// inserted; keeping one copy instead of two halves the memory of an upserting process.
//
// 16 shards, node index i in shard i mod 16, each behind its own lock; iteration goes
// shard 0 to 15, each shard in insertion order. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace corvane_core::hnsw {

class ShardedVectors {
 public:
  static constexpr std::size_t kShards = 16;

  void insert(std::uint64_t index) {
    Shard& shard = shards_[index % kShards];
    std::unique_lock lock(shard.mutex);
    shard.indices.push_back(index);
  }

  bool empty() const {
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      if (!shard.indices.empty()) return false;
    }
    return true;
  }

  // Every cached index: shard 0 to 15, each in insertion order.
  std::vector<std::uint64_t> collect() const {
    std::vector<std::uint64_t> all;
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      all.insert(all.end(), shard.indices.begin(), shard.indices.end());
    }
    return all;
  }

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::vector<std::uint64_t> indices;
  };
  std::array<Shard, kShards> shards_;
};

}  // namespace corvane_core::hnsw
