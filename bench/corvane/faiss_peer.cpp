/*
 * Wraps a FAISS HNSW flat index with inner product in the comparison's AnnIndex interface. Vectors
 * are added in one call, and searches set efSearch and run as one batch. The whole index is
 * written to and read back from a single file in the directory. A single search takes the batch
 * path with a batch of one.
 */
#include "faiss_peer.h"

#include <stdexcept>

#include <faiss/IndexHNSW.h>
#include <faiss/index_io.h>
#include <omp.h>

namespace corvane_bench {

namespace {

constexpr const char* kIndexFile = "index.faiss";

class FaissIndex final : public AnnIndex {
 public:
  explicit FaissIndex(std::unique_ptr<faiss::IndexHNSWFlat> index) : index_(std::move(index)) {}

  void add(const float* vectors, std::size_t count) override {
    // FAISS numbers added vectors consecutively from its current total, so ids line up with the
    // base row numbers used for truth.
    index_->add(static_cast<faiss::Index::idx_t>(count), vectors);
  }

  void search(const float* query, std::size_t k, std::size_t ef, std::vector<std::uint64_t>& ids) override {
    std::vector<std::vector<std::uint64_t>> one;
    // A batch of one; this override ignores the stride argument, so 0 is passed.
    search_all(query, 1, 0, k, ef, one);
    ids = std::move(one.front());
  }

  // FAISS's own way to search: one call for the whole batch (one visited table for all).
  void search_all(const float* queries, std::size_t count, std::size_t, std::size_t k, std::size_t ef,
                  std::vector<std::vector<std::uint64_t>>& ids) override {
    // The buffers are members so that repeated passes reuse their storage; they hold k results per
    // query, row after row.
    distances_.resize(count * k);
    labels_.resize(count * k);
    // efSearch is stored on the index, so it stays in force for later searches until set again.
    index_->hnsw.efSearch = static_cast<int>(ef);
    index_->search(static_cast<faiss::Index::idx_t>(count), queries, static_cast<faiss::Index::idx_t>(k),
                   distances_.data(), labels_.data());
    ids.resize(count);
    for (std::size_t q = 0; q < count; ++q) {
      ids[q].clear();
      for (std::size_t j = 0; j < k; ++j) {
        // FAISS marks slots it could not fill with -1; those are dropped, so a query can return
        // fewer than k ids.
        if (labels_[q * k + j] >= 0) ids[q].push_back(static_cast<std::uint64_t>(labels_[q * k + j]));
      }
    }
  }

  void save(const std::filesystem::path& directory) override {
    faiss::write_index(index_.get(), (directory / kIndexFile).c_str());
  }

 private:
  std::unique_ptr<faiss::IndexHNSWFlat> index_;
  std::vector<float> distances_;
  std::vector<faiss::Index::idx_t> labels_;
};

}  // namespace

std::unique_ptr<AnnIndex> create_faiss_index(const IndexShape& shape) {
  // The comparison runs each engine on one thread, so FAISS's OpenMP pool is held to one thread
  // for the process.
  omp_set_num_threads(1);
  auto index = std::make_unique<faiss::IndexHNSWFlat>(static_cast<int>(shape.dimension), static_cast<int>(shape.m),
                                                      faiss::METRIC_INNER_PRODUCT);
  index->hnsw.efConstruction = static_cast<int>(shape.ef_construction);
  return std::make_unique<FaissIndex>(std::move(index));
}

std::unique_ptr<AnnIndex> open_faiss_index(const IndexShape&, const std::filesystem::path& directory) {
  omp_set_num_threads(1);
  std::unique_ptr<faiss::Index> loaded(faiss::read_index((directory / kIndexFile).c_str()));
  auto* hnsw = dynamic_cast<faiss::IndexHNSWFlat*>(loaded.get());
  if (!hnsw) throw std::runtime_error("the saved FAISS index is not an IndexHNSWFlat");
  // Ownership passes from the generic pointer to the typed one only after the cast succeeds. If
  // the cast fails, the throw unwinds and the unique_ptr frees the loaded index.
  loaded.release();
  return std::make_unique<FaissIndex>(std::unique_ptr<faiss::IndexHNSWFlat>(hnsw));
}

}  // namespace corvane_bench
