// `AnnIndex`: one approximate nearest-neighbour index as the engine comparison drives it.
// Vectors are numbered 0..n-1 in the order they are added; searches return those numbers,
// closest first. The comparison creates one per engine and process and never shares it
// between threads. Failures throw std::runtime_error (the benchmark's child process
// reports them and ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane_bench {

// Graph parameters and the shape of the data, the same for every engine of one run.
struct IndexShape {
  std::size_t dimension;
  std::size_t capacity;  // number of vectors the run will add
  std::size_t m;
  std::size_t ef_construction;
};

class AnnIndex {
 public:
  virtual ~AnnIndex() = default;

  // Adds `count` vectors lying one after another, numbered from the current size on.
  virtual void add(const float* vectors, std::size_t count) = 0;
  // The ids of up to k nearest vectors with beam width `ef`, closest first.
  virtual void search(const float* query, std::size_t k, std::size_t ef, std::vector<std::uint64_t>& ids) = 0;
  // `search` for `count` queries lying one after another; an engine built for batches
  // answers them in one call.
  virtual void search_all(const float* queries, std::size_t count, std::size_t dimension, std::size_t k,
                          std::size_t ef, std::vector<std::vector<std::uint64_t>>& ids) {
    ids.resize(count);
    for (std::size_t q = 0; q < count; ++q) search(queries + q * dimension, k, ef, ids[q]);
  }
  // Writes the index into `directory` (which exists) in the engine's own files.
  virtual void save(const std::filesystem::path& directory) = 0;
  // The one beam width the index searches k hits with, when it cannot be chosen.
  virtual std::optional<std::size_t> fixed_ef(std::size_t /*k*/) const { return std::nullopt; }
};

// How to make and reopen one engine's index. `create` prepares an empty index (not timed;
// an engine that persists as it builds works in `directory`), `open` reopens what `save`
// wrote there. An engine that adds in one call (`adds_at_once`, as the application writes
// a collection in one upsert) builds alone instead of slice by slice.
struct Engine {
  std::string name;
  std::function<std::unique_ptr<AnnIndex>(const IndexShape&, const std::filesystem::path& directory)> create;
  std::function<std::unique_ptr<AnnIndex>(const IndexShape&, const std::filesystem::path& directory)> open;
  bool adds_at_once = false;
};

}  // namespace corvane_bench
