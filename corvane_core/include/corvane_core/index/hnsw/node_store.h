// Fixed-stride per-node records (vectors, layer-0 neighbour lists) in chunks of 256
// nodes. Appending never moves existing records, and memory grows by one chunk at a
// time instead of doubling. Owned chunks are 64-byte aligned.
//
// A store can also adopt records that already lie one after another in a block owned
// elsewhere (the vectors of a loaded graph, mapped read-only from their file): full chunks
// are used in place and only the last partial chunk is copied, so that appends can
// continue behind it. Adopted records are never written: only appended ones are.
//
// Not synchronised: the owner serialises appends against readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace corvane_core::hnsw {

template <class T>
class NodeStore {
 public:
  static constexpr std::size_t kChunkShift = 8;
  static constexpr std::size_t kChunkNodes = std::size_t{1} << kChunkShift;

  explicit NodeStore(std::size_t stride) : stride_(stride) {}

  std::size_t stride() const { return stride_; }
  std::size_t size() const { return size_; }

  T* at(std::size_t node) { return chunks_[node >> kChunkShift] + (node & (kChunkNodes - 1)) * stride_; }
  const T* at(std::size_t node) const { return chunks_[node >> kChunkShift] + (node & (kChunkNodes - 1)) * stride_; }

  // Adds one zero-filled record and returns it.
  T* append() {
    T* record = append_unfilled();
    std::fill(record, record + stride_, T{});
    return record;
  }
  // Adds one record with unspecified values, for a caller that writes every value before
  // reading it (untouched pages of a fresh chunk then cost nothing).
  T* append_unfilled() {
    if ((size_ >> kChunkShift) == chunks_.size()) allocate_chunk();
    return at(size_++);
  }

  // Takes `count` records lying one after another at `records`, kept alive by `owner`.
  // Only on an empty store.
  void adopt(const T* records, std::size_t count, std::shared_ptr<const void> owner) {
    owner_ = std::move(owner);
    const std::size_t full = count >> kChunkShift;
    // The chunk table holds writable pointers for appended chunks; adopted ones are only read.
    for (std::size_t c = 0; c < full; ++c) chunks_.push_back(const_cast<T*>(records) + c * kChunkNodes * stride_);
    size_ = full * kChunkNodes;
    for (std::size_t node = size_; node < count; ++node) {
      const T* source = records + node * stride_;
      std::copy(source, source + stride_, append());
    }
  }

 private:
  void allocate_chunk() {
    const std::size_t bytes = std::max<std::size_t>(1, kChunkNodes * stride_) * sizeof(T);
    owned_.emplace_back(static_cast<T*>(::operator new[](bytes, std::align_val_t{64})));
    chunks_.push_back(owned_.back().get());
  }

  struct Free {
    void operator()(T* chunk) const { ::operator delete[](chunk, std::align_val_t{64}); }
  };

  std::size_t stride_;
  std::size_t size_ = 0;
  std::vector<T*> chunks_;
  std::vector<std::unique_ptr<T[], Free>> owned_;
  std::shared_ptr<const void> owner_;
};

}  // namespace corvane_core::hnsw
