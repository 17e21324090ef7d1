// Fixed-stride per-node records (vectors, layer-0 neighbour lists) in chunks of 256
// nodes. Appending never moves existing records, and memory grows by one chunk at a
// time instead of doubling. Chunks are 64-byte aligned. Not synchronised: the owner
// serialises appends against readers.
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

  T* at(std::size_t node) { return chunks_[node >> kChunkShift].get() + (node & (kChunkNodes - 1)) * stride_; }
  const T* at(std::size_t node) const {
    return chunks_[node >> kChunkShift].get() + (node & (kChunkNodes - 1)) * stride_;
  }

  // Adds one zero-filled record and returns it.
  T* append() {
    if ((size_ >> kChunkShift) == chunks_.size()) {
      const std::size_t bytes = std::max<std::size_t>(1, kChunkNodes * stride_) * sizeof(T);
      T* chunk = static_cast<T*>(::operator new[](bytes, std::align_val_t{64}));
      chunks_.emplace_back(chunk);
    }
    T* record = at(size_++);
    std::fill(record, record + stride_, T{});
    return record;
  }

  // Adds `count` zero-filled records.
  void grow(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) append();
  }

 private:
  struct Free {
    void operator()(T* chunk) const { ::operator delete[](chunk, std::align_val_t{64}); }
  };

  std::size_t stride_;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<T[], Free>> chunks_;
};

}  // namespace corvane_core::hnsw
