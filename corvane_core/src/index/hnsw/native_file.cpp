// The graph's two files (little-endian):
//   <base>.vectors  u32 version 1, u64 n, u32 dim (0 when n = 0), n x dim f32
//   <base>.graph    u32 version 1, u32 layer count, u32 m, u32 m0, u32 ef_construction,
//                   u64 entry point (0 when none), u32 max layer, u64 node count, then
//                   per layer (0 first) a u64 slot count and per slot a u32 neighbour
//                   count and that many u32 node numbers. Layer 0 has max(capacity, n)
//                   slots, every higher layer n.
#include <bit>
#include <string>

#include "corvane_core/index/hnsw/native.h"
#include "corvane_core/io/file.h"

namespace corvane_core::hnsw {

namespace {

constexpr std::uint32_t kVersion = 1;
// Large buffers: these files are written and read whole; the size changes no byte.
constexpr std::size_t kBufferSize = 1 << 20;
// Bounds for loaded parameters, far above anything this engine writes (m <= 32), so that
// a hostile header cannot size huge per-node records.
constexpr std::uint64_t kMaxM = 4096;

std::filesystem::path file_of(const std::filesystem::path& directory, std::string_view base, const char* suffix) {
  return directory / (std::string(base) + suffix);
}

io::IoError corrupted(const std::string& what) { return io::IoError::invalid_data("Corrupted HNSW graph: " + what); }

std::string str(std::uint64_t value) { return std::to_string(value); }

}  // namespace

io::IoResult<void> NativeHnsw::file_dump(const std::filesystem::path& directory, std::string_view base) const {
  const std::size_t n = node_count_;
  {
    auto out = io::AtomicFileWriter::create(file_of(directory, base, ".vectors"), kBufferSize);
    if (!out) return tl::unexpected(out.error());
    out->put_u32(kVersion);
    out->put_u64(n);
    out->put_u32(n > 0 ? static_cast<std::uint32_t>(dimension_) : 0);
    for (std::size_t node = 0; node < n; ++node) out->put_f32s(vector(static_cast<NodeId>(node)));
    if (auto committed = out->commit(); !committed) return committed;
  }
  auto out = io::AtomicFileWriter::create(file_of(directory, base, ".graph"), kBufferSize);
  if (!out) return tl::unexpected(out.error());
  out->put_u32(kVersion);
  out->put_u32(static_cast<std::uint32_t>(layer_count_));
  out->put_u32(static_cast<std::uint32_t>(m_));
  out->put_u32(static_cast<std::uint32_t>(m0_));
  out->put_u32(static_cast<std::uint32_t>(ef_construction_));
  out->put_u64(entry_point_.value_or(0));
  out->put_u32(static_cast<std::uint32_t>(max_layer_));
  out->put_u64(n);
  for (std::size_t layer = 0; layer < layer_count_; ++layer) {
    const std::size_t slots = layer == 0 ? layer0_slots() : n;
    out->put_u64(slots);
    for (std::size_t node = 0; node < n; ++node) {
      const auto ids = list(static_cast<NodeId>(node), layer);
      out->put_u32(static_cast<std::uint32_t>(ids.size()));
      out->put_u32s(ids);
    }
    static constexpr std::uint32_t kEmpty[1024] = {};
    for (std::size_t left = slots - n; left > 0;) {
      const std::size_t take = std::min<std::size_t>(left, std::size(kEmpty));
      out->put_u32s(std::span(kEmpty, take));
      left -= take;
    }
  }
  return out->commit();
}

io::IoResult<std::unique_ptr<NativeHnsw>> NativeHnsw::file_load(const std::filesystem::path& directory,
                                                                std::string_view base, DistanceMetric metric,
                                                                std::size_t dimension) {
  // The vector file's header first: its failures come before any of the graph file.
  // Both files are mapped, not read: the loaded graph uses the vectors in place.
  auto vector_file = io::FileContents::open(file_of(directory, base, ".vectors"));
  if (!vector_file) return tl::unexpected(vector_file.error());
  io::ByteReader vectors((*vector_file)->bytes());
  auto version = vectors.get_u32();
  if (!version) return tl::unexpected(version.error());
  if (*version != kVersion) return tl::unexpected(io::IoError::unsupported_version(*version));
  auto count = vectors.get_u64();
  if (!count) return tl::unexpected(count.error());
  auto stored_dimension = vectors.get_u32();
  if (!stored_dimension) return tl::unexpected(stored_dimension.error());
  const std::uint64_t n = *count;
  if (n > 0 && *stored_dimension != dimension) {
    return tl::unexpected(io::IoError::invalid_data("Vector dimension mismatch: expected " + str(dimension) +
                                                    ", got " + str(*stored_dimension)));
  }
  if (n > kMaxNodes) return tl::unexpected(corrupted(str(n) + " vectors, more than node numbers can address"));
  if (auto fits = vectors.require(n, 4 * static_cast<std::uint64_t>(dimension)); !fits) {
    return tl::unexpected(fits.error());
  }

  auto graph_file = io::FileContents::open(file_of(directory, base, ".graph"));
  if (!graph_file) return tl::unexpected(graph_file.error());
  io::ByteReader in((*graph_file)->bytes());
  auto graph_version = in.get_u32();
  if (!graph_version) return tl::unexpected(graph_version.error());
  if (*graph_version != kVersion) return tl::unexpected(io::IoError::unsupported_graph_version(*graph_version));
  std::uint32_t fields[4];  // layer count, m, m0, ef_construction
  for (std::uint32_t& field : fields) {
    auto value = in.get_u32();
    if (!value) return tl::unexpected(value.error());
    field = *value;
  }
  const auto [layer_count, m, m0, ef_construction] = fields;
  auto entry = in.get_u64();
  if (!entry) return tl::unexpected(entry.error());
  auto max_layer = in.get_u32();
  if (!max_layer) return tl::unexpected(max_layer.error());
  auto graph_nodes = in.get_u64();
  if (!graph_nodes) return tl::unexpected(graph_nodes.error());

  if (layer_count != std::uint64_t{*max_layer} + 1 || layer_count > kLevelCap + 1) {
    return tl::unexpected(corrupted(str(layer_count) + " layers with maximum layer " + str(*max_layer)));
  }
  if (m < 2 || m > kMaxM || m0 < 1 || m0 > 2 * kMaxM) {
    return tl::unexpected(corrupted("neighbour limits m " + str(m) + " and m0 " + str(m0) + " out of range"));
  }
  if (*graph_nodes != n) {
    return tl::unexpected(corrupted("graph of " + str(*graph_nodes) + " nodes for " + str(n) + " vectors"));
  }
  if (n > 0 && *entry >= n) return tl::unexpected(corrupted("entry point " + str(*entry) + " out of range"));
  // Every node has a layer-0 slot of at least 4 bytes: check before sizing per-node records.
  if (auto fits = in.require(n, 4); !fits) return tl::unexpected(fits.error());

  std::unique_ptr<NativeHnsw> graph(new NativeHnsw(metric, dimension, m, m0, ef_construction, 0));
  const std::size_t values = static_cast<std::size_t>(n) * dimension;
  auto stored = vectors.view(values * sizeof(float));
  if (!stored) return tl::unexpected(stored.error());
  if constexpr (std::endian::native == std::endian::little) {
    // The file's floats are the graph's own records (4-byte aligned after the 16-byte header).
    graph->vectors_.adopt(reinterpret_cast<const float*>(stored->data()), n, *vector_file);
  } else {
    auto copy = std::make_shared<std::vector<float>>(values);
    io::ByteReader values_in(*stored);
    (void)values_in.get_f32s(*copy);
    graph->vectors_.adopt(copy->data(), n, copy);
  }
  for (std::uint64_t node = 0; node < n; ++node) {
    graph->layer0_.append();
    graph->layer0_distances_.append_unfilled();
    graph->layer0_distances_known_.push_back(true);
    graph->upper_.emplace_back();
  }
  if (metric == DistanceMetric::Cosine) graph->roots_.assign(n, kUnknownRoot);
  graph->node_count_ = n;
  graph->in_links_known_ = false;  // counted from the lists before the next insertion
  graph->layer_count_ = layer_count;
  graph->max_layer_ = *max_layer;
  if (n > 0) graph->entry_point_ = static_cast<NodeId>(*entry);

  std::vector<NodeId> ids;
  for (std::size_t layer = 0; layer < layer_count; ++layer) {
    auto slots = in.get_count_u64(4);  // every slot holds at least its count
    if (!slots) return tl::unexpected(slots.error());
    if (layer == 0 ? *slots < n : *slots != n) {
      return tl::unexpected(corrupted("layer " + str(layer) + " has " + str(*slots) + " slots for " + str(n) +
                                      " nodes"));
    }
    if (layer == 0) graph->capacity_ = *slots;
    const std::size_t limit = graph->list_capacity(layer);
    for (std::uint64_t slot = 0; slot < *slots; ++slot) {
      auto size = in.get_count_u32(4);
      if (!size) return tl::unexpected(size.error());
      if (*size > limit) {
        return tl::unexpected(corrupted("node " + str(slot) + " has " + str(*size) + " neighbours on layer " +
                                        str(layer) + ", more than " + str(limit)));
      }
      if (slot >= n) {  // a slot for a node that does not exist yet: nothing to keep
        (void)in.skip(4 * static_cast<std::uint64_t>(*size));
        continue;
      }
      ids.resize(*size);
      (void)in.get_u32s(ids);
      for (NodeId id : ids) {
        if (id >= n) {
          return tl::unexpected(corrupted("neighbour " + str(id) + " of node " + str(slot) + " on layer " +
                                          str(layer) + " out of range"));
        }
      }
      graph->set_neighbours(static_cast<NodeId>(slot), layer, ids);
    }
  }
  return graph;
}

}  // namespace corvane_core::hnsw
