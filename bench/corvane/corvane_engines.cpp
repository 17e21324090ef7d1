#include "corvane_engines.h"

#include <span>
#include <stdexcept>

#include "corvane_core/index/hnsw/index.h"

namespace corvane_bench {

namespace {

using corvane_core::DistanceMetric;
using corvane_core::hnsw::HnswIndex;
using corvane_core::hnsw::SearchQuality;

class CorvaneIndex final : public AnnIndex {
 public:
  explicit CorvaneIndex(std::unique_ptr<HnswIndex> index) : index_(std::move(index)) {}

  void add(const float* vectors, std::size_t count) override {
    const std::size_t dimension = index_->dimension();
    for (std::size_t i = 0; i < count; ++i) index_->insert(next_id_++, std::span(vectors + i * dimension, dimension));
  }

  void search(const float* query, std::size_t k, std::size_t ef, std::vector<std::uint64_t>& ids) override {
    const auto hits = index_->search_with_quality(std::span(query, index_->dimension()), k, SearchQuality::custom(ef));
    ids.clear();
    for (const auto& hit : hits) ids.push_back(hit.id);
  }

  void save(const std::filesystem::path& directory) override {
    if (auto saved = index_->save(directory); !saved) throw std::runtime_error(saved.error().message());
  }

 private:
  std::unique_ptr<HnswIndex> index_;
  std::uint64_t next_id_ = 0;
};

}  // namespace

std::unique_ptr<AnnIndex> create_corvane_index(const IndexShape& shape) {
  return std::make_unique<CorvaneIndex>(std::make_unique<HnswIndex>(shape.dimension, DistanceMetric::Cosine));
}

std::unique_ptr<AnnIndex> open_corvane_index(const IndexShape& shape, const std::filesystem::path& directory) {
  auto loaded = HnswIndex::load(directory, shape.dimension, DistanceMetric::Cosine);
  if (!loaded) throw std::runtime_error(loaded.error().message());
  return std::make_unique<CorvaneIndex>(std::move(*loaded));
}

}  // namespace corvane_bench
