/*
 * Maps external point ids to dense node indices and back, with each direction split over shards
 * that each pair a map with a reader-writer mutex. register_id hands out indices from the atomic
 * next_idx_ counter in call order. as_parts and from_parts copy the whole state out and in, and
 * encode and decode turn that state into bytes and check it on the way back. Lookups take a shared
 * lock on a single shard, while writes take an exclusive one.
 */
#include "corvane_core/index/hnsw/sharded_mappings.h"

#include <mutex>
#include <string>
#include <vector>

namespace corvane_core::hnsw {

namespace {

io::IoError malformed(std::string what) { return io::IoError::other("Corrupted id mappings: " + what); }

// The reader's own failure (a short file), as a general error with its message.
io::IoError general(const io::IoError& error) { return io::IoError::other(error.message()); }

// Reads a u64 count, then that many (u64, u64) pairs. The 16 passed to get_count_u64 is the byte
// size of one pair, so the count is measured against the bytes that are left before the vector is
// sized.
io::IoResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> read_pairs(io::ByteReader& in) {
  auto count = in.get_count_u64(16);
  if (!count) return tl::unexpected(general(count.error()));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs(*count);
  for (auto& [first, second] : pairs) {
    first = in.get_u64().value_or(0);  // the count check above guarantees the bytes
    second = in.get_u64().value_or(0);
  }
  return pairs;
}

}  // namespace

// The id shard's lock is held across the duplicate check and the index draw, so two calls with one
// id cannot both get an index. A duplicate returns nullopt without using up an index. The reverse
// entry goes in afterwards under a second lock, so for a moment index_of(id) can already answer
// while id_of(index) still returns nullopt.
std::optional<std::uint64_t> ShardedMappings::register_id(std::uint64_t id) {
  std::uint64_t index;
  {
    auto& shard = id_to_idx_[shard_of(id)];
    std::unique_lock lock(shard.mutex);
    if (shard.map.contains(id)) return std::nullopt;
    index = next_idx_.fetch_add(1);
    shard.map.emplace(id, index);
  }
  auto& shard = idx_to_id_[shard_of(index)];
  std::unique_lock lock(shard.mutex);
  shard.map.emplace(index, id);
  return index;
}

std::optional<std::uint64_t> ShardedMappings::find(const Shards& shards, std::uint64_t key) {
  const auto& shard = shards[shard_of(key)];
  std::shared_lock lock(shard.mutex);
  const auto found = shard.map.find(key);
  if (found == shard.map.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint64_t> ShardedMappings::index_of(std::uint64_t id) const { return find(id_to_idx_, id); }

std::optional<std::uint64_t> ShardedMappings::id_of(std::uint64_t index) const { return find(idx_to_id_, index); }

// Counts the forward map only.
std::size_t ShardedMappings::size() const {
  std::size_t total = 0;
  for (const auto& shard : id_to_idx_) {
    std::shared_lock lock(shard.mutex);
    total += shard.map.size();
  }
  return total;
}

// Each shard is copied under its own lock, so the result is one consistent copy only when no
// register_id or from_parts runs at the same time.
ShardedMappings::Parts ShardedMappings::as_parts() const {
  Parts parts;
  for (const auto& shard : id_to_idx_) {
    std::shared_lock lock(shard.mutex);
    parts.id_to_idx.insert(shard.map.begin(), shard.map.end());
  }
  for (const auto& shard : idx_to_id_) {
    std::shared_lock lock(shard.mutex);
    parts.idx_to_id.insert(shard.map.begin(), shard.map.end());
  }
  parts.next_idx = next_idx_.load();
  return parts;
}

// Clears every shard first and then fills them. Readers running during the call can see empty or
// partly filled maps.
void ShardedMappings::from_parts(const Parts& parts) {
  for (auto& shard : id_to_idx_) {
    std::unique_lock lock(shard.mutex);
    shard.map.clear();
  }
  for (auto& shard : idx_to_id_) {
    std::unique_lock lock(shard.mutex);
    shard.map.clear();
  }
  for (const auto& [id, index] : parts.id_to_idx) {
    auto& shard = id_to_idx_[shard_of(id)];
    std::unique_lock lock(shard.mutex);
    shard.map.emplace(id, index);
  }
  for (const auto& [index, id] : parts.idx_to_id) {
    auto& shard = idx_to_id_[shard_of(index)];
    std::unique_lock lock(shard.mutex);
    shard.map.emplace(index, id);
  }
  next_idx_.store(parts.next_idx);
}

// Layout: a u64 count and its (id, index) pairs, then a u64 count and its (index, id) pairs, then
// u64 next_idx. Pairs follow the maps' iteration order, which decode does not rely on.
std::vector<std::uint8_t> ShardedMappings::encode() const {
  const Parts parts = as_parts();
  io::ByteWriter out;
  out.put_u64(parts.id_to_idx.size());
  for (const auto& [id, index] : parts.id_to_idx) {
    out.put_u64(id);
    out.put_u64(index);
  }
  out.put_u64(parts.idx_to_id.size());
  for (const auto& [index, id] : parts.idx_to_id) {
    out.put_u64(index);
    out.put_u64(id);
  }
  out.put_u64(parts.next_idx);
  return out.take();
}

// Together the checks make both maps a one-to-one pairing of node_count ids with the indices
// 0..node_count-1. Example with node_count 2: forward {7→0, 9→0} passes the first loop, but the
// reverse pair (1, 9) is rejected because the forward map gives 9→0.
io::IoResult<ShardedMappings::Parts> ShardedMappings::decode(io::ByteReader& in, std::uint64_t node_count) {
  auto ids = read_pairs(in);
  if (!ids) return tl::unexpected(ids.error());
  auto indices = read_pairs(in);
  if (!indices) return tl::unexpected(indices.error());
  auto next = in.get_u64();
  if (!next) return tl::unexpected(general(next.error()));

  if (*next != node_count) {
    return tl::unexpected(malformed("next index " + std::to_string(*next) + " but " + std::to_string(node_count) +
                                    " nodes"));
  }
  if (ids->size() != node_count || indices->size() != node_count) {
    return tl::unexpected(malformed("entry counts do not match the " + std::to_string(node_count) + " nodes"));
  }
  Parts parts;
  parts.next_idx = *next;
  parts.id_to_idx.reserve(ids->size());
  parts.idx_to_id.reserve(indices->size());
  for (const auto& [id, index] : *ids) {
    if (index >= node_count) return tl::unexpected(malformed("node index " + std::to_string(index) + " out of range"));
    if (!parts.id_to_idx.emplace(id, index).second) {
      return tl::unexpected(malformed("point id " + std::to_string(id) + " appears twice"));
    }
  }
  // Each reverse pair must match a forward entry and use a fresh index. With node_count such
  // pairs, every forward id gets covered exactly once, which also rules out two ids sharing an
  // index.
  for (const auto& [index, id] : *indices) {
    const auto forward = parts.id_to_idx.find(id);
    if (forward == parts.id_to_idx.end() || forward->second != index) {
      return tl::unexpected(malformed("the two maps disagree on point id " + std::to_string(id)));
    }
    if (!parts.idx_to_id.emplace(index, id).second) {
      return tl::unexpected(malformed("node index " + std::to_string(index) + " appears twice"));
    }
  }
  return parts;
}

}  // namespace corvane_core::hnsw
