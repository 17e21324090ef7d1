// `ShardedMappings`: the two-way mapping between u64 point ids and graph node indices,
// with the next index to hand out. Both maps are split into 16 independently locked
// shards; `next_idx` is atomic.
//
// Invariant: the maps are exact inverses over the indices 0 .. next_idx - 1, because each
// new registration is followed by exactly one graph insertion before the next one (the
// caller serialises registrations). Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "corvane_core/io/codec.h"

namespace corvane_core::hnsw {

class ShardedMappings {
 public:
  static constexpr std::size_t kShards = 16;

  struct Parts {
    std::unordered_map<std::uint64_t, std::uint64_t> id_to_idx;
    std::unordered_map<std::uint64_t, std::uint64_t> idx_to_id;
    std::uint64_t next_idx = 0;
  };

  ShardedMappings() = default;
  ShardedMappings(const ShardedMappings&) = delete;
  ShardedMappings& operator=(const ShardedMappings&) = delete;

  // For an id seen for the first time: assigns it the next index and returns it. For a
  // known id: none, and nothing changes.
  std::optional<std::uint64_t> register_id(std::uint64_t id);

  std::optional<std::uint64_t> index_of(std::uint64_t id) const;
  std::optional<std::uint64_t> id_of(std::uint64_t index) const;
  // Number of registered ids.
  std::size_t size() const;
  std::uint64_t next_idx() const { return next_idx_.load(); }

  // Both maps as plain maps, and `next_idx`.
  Parts as_parts() const;
  // Rebuilds the mappings from parts (which the caller has checked).
  void from_parts(const Parts& parts);

  // "id_mappings.bin": u64 count, (id, index) pairs; u64 count, (index, id) pairs; u64
  // next index. Entries in no particular order.
  std::vector<std::uint8_t> encode() const;
  // Decodes and checks the file's maps: both of `node_count` entries, exact inverses over
  // 0 .. node_count - 1, and next index = node_count. Bytes after the next index are
  // ignored. Failures are I/O errors of kind Other carrying the reader's message.
  static io::IoResult<Parts> decode(io::ByteReader& in, std::uint64_t node_count);

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::uint64_t, std::uint64_t> map;
  };
  using Shards = std::array<Shard, kShards>;
  static std::size_t shard_of(std::uint64_t key) { return (key ^ (key >> 17) ^ (key >> 41)) % kShards; }
  static std::optional<std::uint64_t> find(const Shards& shards, std::uint64_t key);

  Shards id_to_idx_;
  Shards idx_to_id_;
  std::atomic<std::uint64_t> next_idx_{0};
};

}  // namespace corvane_core::hnsw
