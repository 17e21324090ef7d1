/*
 * Wraps hnswlib's HierarchicalNSW over its inner-product space in AnnIndex, labelling points 0, 1,
 * 2 and so on in the order they are added. It also exposes that space's raw distance function for
 * the kernel benchmark. The index is either built empty with the shape's capacity, M and
 * ef_construction, or loaded from index.bin. In both cases space_ is declared, and so constructed,
 * before graph_, which keeps a pointer to it.
 */
#include "hnswlib_peer.h"

#include <map>
#include <memory>

#include <hnswlib/hnswlib.h>

namespace corvane_bench {

PeerInnerProduct hnswlib_inner_product(std::size_t dimension) {
  // One space per dimension, kept for the life of the process so the returned parameter pointer
  // stays valid; the map is not synchronised.
  static std::map<std::size_t, std::unique_ptr<hnswlib::InnerProductSpace>> spaces;
  auto& space = spaces[dimension];
  if (!space) space = std::make_unique<hnswlib::InnerProductSpace>(dimension);
  return {space->get_dist_func(), space->get_dist_func_param()};
}

namespace {

constexpr const char* kIndexFile = "index.bin";

class HnswlibIndex final : public AnnIndex {
 public:
  explicit HnswlibIndex(const IndexShape& shape)
      : dimension_(shape.dimension),
        space_(shape.dimension),
        graph_(&space_, shape.capacity, shape.m, shape.ef_construction) {}
  HnswlibIndex(const IndexShape& shape, const std::filesystem::path& directory)
      : dimension_(shape.dimension), space_(shape.dimension), graph_(&space_, (directory / kIndexFile).string()) {}

  void add(const float* vectors, std::size_t count) override {
    // Labels keep counting across add calls, so slices added in turn get the same numbers as their
    // rows in the base.
    for (std::size_t i = 0; i < count; ++i) graph_.addPoint(vectors + i * dimension_, next_label_++);
  }

  void search(const float* query, std::size_t k, std::size_t ef, std::vector<std::uint64_t>& ids) override {
    graph_.setEf(ef);
    // searchKnn returns a max-heap of distances, so each pop yields the farthest remaining result.
    auto found = graph_.searchKnn(query, k);  // farthest on top
    ids.resize(found.size());
    // Filling from the back puts the closest first; with three results, the first pop goes to
    // ids[2] and the last to ids[0].
    for (std::size_t i = ids.size(); i-- > 0; found.pop()) ids[i] = found.top().second;
  }

  void save(const std::filesystem::path& directory) override { graph_.saveIndex((directory / kIndexFile).string()); }

 private:
  std::size_t dimension_;
  hnswlib::InnerProductSpace space_;
  hnswlib::HierarchicalNSW<float> graph_;
  std::size_t next_label_ = 0;
};

}  // namespace

std::unique_ptr<AnnIndex> create_hnswlib_index(const IndexShape& shape) {
  return std::make_unique<HnswlibIndex>(shape);
}

std::unique_ptr<AnnIndex> open_hnswlib_index(const IndexShape& shape, const std::filesystem::path& directory) {
  return std::make_unique<HnswlibIndex>(shape, directory);
}

}  // namespace corvane_bench
