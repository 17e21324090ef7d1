// hnswlib's distance functions, reached through a plain interface so that only this
// file is compiled with hnswlib's flags.
#pragma once

#include <cstddef>

namespace corvane_bench {

using PeerDistance = float (*)(const void* a, const void* b, const void* dimension);

// hnswlib's inner-product distance (1 - a.b) for `dimension`, and the parameter to pass.
struct PeerInnerProduct {
  PeerDistance function;
  const void* parameter;
};
PeerInnerProduct hnswlib_inner_product(std::size_t dimension);

}  // namespace corvane_bench
