/*
 * Adapts the vector engine to the comparison's `AnnIndex` in two forms, a bare HNSW graph and a
 * whole collection in a database, both with cosine distance. The graph form inserts vectors one at
 * a time under consecutive ids and searches with the beam width it is given. The collection form
 * writes every point in one upsert with payloads prepared ahead, and searches at the engine's
 * standard quality, which `fixed_ef` reports. The create and open functions build empty indexes or
 * reload what `save` wrote, turning any engine error into std::runtime_error.
 */
#include "corvane_engines.h"

#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "chunk_payloads.h"
#include "corvane_core/database.h"
#include "corvane_core/index/hnsw/index.h"
#include "vector/store.h"

namespace corvane_bench {

namespace {

using corvane_core::Collection;
using corvane_core::Database;
using corvane_core::DistanceMetric;
using corvane_core::Point;
using corvane_core::hnsw::HnswIndex;
using corvane_core::hnsw::SearchQuality;

class CorvaneIndex final : public AnnIndex {
 public:
  explicit CorvaneIndex(std::unique_ptr<HnswIndex> index) : index_(std::move(index)) {}

  // Vector i of the call starts i * dimension floats into the buffer; ids continue from
  // `next_id_`, so a second call numbers its vectors after the first's.
  void add(const float* vectors, std::size_t count) override {
    const std::size_t dimension = index_->dimension();
    for (std::size_t i = 0; i < count; ++i) index_->insert(next_id_++, std::span(vectors + i * dimension, dimension));
  }

  void search(const float* query, std::size_t k, std::size_t ef, std::vector<std::uint64_t>& ids) override {
    // `SearchQuality::custom(ef)` hands the comparison's beam width to the graph search; ids are
    // kept in the order the index returns its hits.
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

// An application-shaped collection name ("chunks_" and a site id).
constexpr const char* kCollectionName = "chunks_1b4e28ba_2fa1_11d2_883f_0016d3cca427";

// Gives the value of a successful Result, or throws its error message; for Result<void> it only
// checks.
template <class T>
T unwrap(corvane_core::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

class CorvaneCollection final : public AnnIndex {
 public:
  CorvaneCollection(std::unique_ptr<Database> database, Collection collection, std::size_t dimension)
      : database_(std::move(database)), collection_(std::move(collection)), dimension_(dimension) {}

  // Payloads are made ahead, so that only the engine's work is timed.
  void make_payloads(std::size_t count) {
    // Seed 23 and `chunk_payload` are what the reopen benchmark uses, so both build the same
    // payloads for the same point numbers.
    tavrin::testing::SeededRandom random(23);
    for (std::size_t i = 0; i < count; ++i) payloads_.push_back(chunk_payload(i, random));
  }

  // One upsert of every point, as the application writes a site's chunks.
  void add(const float* vectors, std::size_t count) override {
    std::vector<Point> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const float* v = vectors + i * dimension_;
      const std::uint64_t id = next_id_++;
      // Points past the prepared count get no payload; each payload is moved out, and ids only
      // grow, so each goes to one point.
      points.push_back({id, std::vector<float>(v, v + dimension_),
                        id < payloads_.size() ? std::optional(std::move(payloads_[id])) : std::nullopt});
    }
    unwrap(collection_.upsert(std::move(points)));
  }

  // The beam width is ignored: the collection searches at its own standard quality.
  void search(const float* query, std::size_t k, std::size_t, std::vector<std::uint64_t>& ids) override {
    const auto hits = unwrap(collection_.search(std::span(query, dimension_), k));
    ids.clear();
    for (const auto& hit : hits) ids.push_back(hit.point.id);
  }

  // What the application does after the upsert: flush, then the marker that lets a
  // reopened collection load its saved index.
  void save(const std::filesystem::path& directory) override {
    unwrap(collection_.flush());
    // This path matches the collection's files only when `directory` is the one the database was
    // opened on.
    std::ofstream marker(directory / kCollectionName / std::string(tavrin::vector::kIndexMarkerFile),
                         std::ios::binary);
    marker << tavrin::vector::kIndexMarkerContent;
    // A failed write shows only in the stream state, so it is checked here and raised.
    if (!marker.flush()) throw std::runtime_error("cannot write the index marker");
  }

  // Lets results be compared with other engines at the beam width the standard quality uses for k.
  std::optional<std::size_t> fixed_ef(std::size_t k) const override { return SearchQuality::standard().ef_for(k); }

 private:
  // Declared first so it is destroyed last, after the collection taken from it.
  std::unique_ptr<Database> database_;
  Collection collection_;
  std::size_t dimension_;
  std::vector<nlohmann::json> payloads_;
  std::uint64_t next_id_ = 0;
};

std::optional<Collection> open_collection(Database& database) { return database.get_collection(kCollectionName); }

}  // namespace

std::unique_ptr<AnnIndex> create_corvane_index(const IndexShape& shape) {
  // Takes only the dimension from `shape` and needs no directory.
  return std::make_unique<CorvaneIndex>(std::make_unique<HnswIndex>(shape.dimension, DistanceMetric::Cosine));
}

std::unique_ptr<AnnIndex> open_corvane_index(const IndexShape& shape, const std::filesystem::path& directory) {
  auto loaded = HnswIndex::load(directory, shape.dimension, DistanceMetric::Cosine);
  if (!loaded) throw std::runtime_error(loaded.error().message());
  return std::make_unique<CorvaneIndex>(std::move(*loaded));
}

std::unique_ptr<AnnIndex> create_corvane_collection(const IndexShape& shape, const std::filesystem::path& directory) {
  auto database = unwrap(Database::open(directory));
  unwrap(database->create_collection(kCollectionName, shape.dimension, DistanceMetric::Cosine));
  auto collection = open_collection(*database);
  if (!collection) throw std::runtime_error("the created collection is not open");
  auto index = std::make_unique<CorvaneCollection>(std::move(database), std::move(*collection), shape.dimension);
  // Payloads for `capacity` points, so every point the run adds gets one.
  index->make_payloads(shape.capacity);
  return index;
}

std::unique_ptr<AnnIndex> open_corvane_collection(const IndexShape& shape, const std::filesystem::path& directory) {
  auto database = unwrap(Database::open(directory));
  // A reopened collection prepares no payloads, so points added to it later carry none.
  unwrap(database->load_collections());
  auto collection = open_collection(*database);
  if (!collection) throw std::runtime_error("the collection did not load");
  return std::make_unique<CorvaneCollection>(std::move(database), std::move(*collection), shape.dimension);
}

}  // namespace corvane_bench
