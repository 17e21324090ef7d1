// One large block of anonymous memory, aligned to 2 MiB and marked for transparent huge
// pages where the system allows them, so that filling it takes one page fault per 2 MiB
// instead of one per 4 KiB. Used for the vectors of a loaded graph, which are read in
// one go. Not synchronised (the owner writes it once, then only reads).
#pragma once

#include <cstddef>
#include <memory>

namespace corvane_core::hnsw {

class LargeBlock {
 public:
  // A block of at least `bytes` bytes; throws std::bad_alloc when memory is exhausted.
  static std::shared_ptr<LargeBlock> allocate(std::size_t bytes);

  ~LargeBlock();
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  void* data() const { return data_; }

 private:
  LargeBlock(void* mapping, std::size_t mapping_size, void* data)
      : mapping_(mapping), mapping_size_(mapping_size), data_(data) {}

  void* mapping_;
  std::size_t mapping_size_;
  void* data_;
};

}  // namespace corvane_core::hnsw
