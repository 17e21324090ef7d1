// hnswlib, the comparison's reference peer, behind plain interfaces so that only this
// file includes its header (which defines functions of its own) and is compiled with its
// flags.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "ann_index.h"

namespace corvane_bench {

using PeerDistance = float (*)(const void* a, const void* b, const void* dimension);

// hnswlib's inner-product distance (1 - a.b) for `dimension`, and the parameter to pass.
struct PeerInnerProduct {
  PeerDistance function;
  const void* parameter;
};
PeerInnerProduct hnswlib_inner_product(std::size_t dimension);

// hnswlib's `HierarchicalNSW` over its inner-product space (cosine on unit vectors) with
// the shape's M and ef_construction; saved as the one file "index.bin" in a directory.
std::unique_ptr<AnnIndex> create_hnswlib_index(const IndexShape& shape);
std::unique_ptr<AnnIndex> open_hnswlib_index(const IndexShape& shape, const std::filesystem::path& directory);

}  // namespace corvane_bench
