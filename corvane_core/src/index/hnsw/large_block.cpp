/*
 * Hands out large zero-filled memory blocks whose start is aligned to a 2 MiB boundary, so the
 * kernel can back them with huge pages. allocate over-maps by one huge page, then rounds the start
 * up inside that mapping. The returned LargeBlock keeps the original mapping and unmaps all of it
 * when the last shared owner lets go.
 */
#include "corvane_core/index/hnsw/large_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace corvane_core::hnsw {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

std::shared_ptr<LargeBlock> LargeBlock::allocate(std::size_t bytes) {
  // The request is rounded up to whole huge pages, with zero counting as one. For example, 3 MiB
  // becomes 4 MiB, and the mapping becomes 6 MiB.
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t mapping_size = rounded + kHugePage;  // room to align the start
  void* mapping = ::mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  // Rounding up skips at most one huge page minus one byte, which the extra page in the mapping
  // covers.
  const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) / kHugePage * kHugePage;
  void* data = reinterpret_cast<void*>(start);
  ::madvise(data, rounded, MADV_HUGEPAGE);  // advice only: small pages work too
  return std::shared_ptr<LargeBlock>(new LargeBlock(mapping, mapping_size, data));
}

// The original, unaligned mapping is unmapped, so the skipped head and the unused tail are freed
// too.
LargeBlock::~LargeBlock() { ::munmap(mapping_, mapping_size_); }

}  // namespace corvane_core::hnsw
