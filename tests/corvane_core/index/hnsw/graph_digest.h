// A digest of a graph's whole structure (every list on every layer, the entry point and
// the maximum layer), for tests that pin the exact graph some data must give.
#pragma once

#include <cstdint>

#include "corvane_core/index/hnsw/native.h"

namespace corvane_core::hnsw {

inline std::uint64_t graph_digest(const NativeHnsw& graph) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(graph.max_layer());
  mix(graph.entry_point().value_or(0xFFFFFFFF));
  for (std::size_t layer = 0; layer < graph.layer_count(); ++layer) {
    for (NodeId node = 0; node < graph.node_count(); ++node) {
      const auto list = graph.neighbours(node, layer);
      mix(list.size());
      for (NodeId id : list) mix(id);
    }
  }
  return h;
}

}  // namespace corvane_core::hnsw
