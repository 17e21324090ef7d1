// The comparison's data, generated with a fixed seed by the engine tests' own generators:
// unit vectors, either around cluster centres or uniform on the sphere, a held-out query set from the same
// distribution, and the exact top-k of every query by cosine (brute force in double).
// Plain values; not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane_bench {

struct DatasetSpec {
  std::string name;
  std::size_t dimension;
  std::size_t clusters;  // 0: uniform on the sphere
  double spread;         // noise around a centre, relative to the centre's unit length
};

// The named sets: "clustered-384", "clustered-1536" and "uniform-1536".
const std::vector<DatasetSpec>& known_datasets();

struct Dataset {
  DatasetSpec spec;
  std::size_t count = 0;
  std::size_t query_count = 0;
  std::vector<float> base;     // count x dimension
  std::vector<float> queries;  // query_count x dimension
  std::size_t k = 0;
  std::vector<std::uint32_t> truth;  // query_count x k, closest first

  const float* vector(std::size_t i) const { return base.data() + i * spec.dimension; }
  const float* query(std::size_t i) const { return queries.data() + i * spec.dimension; }
  const std::uint32_t* truth_of(std::size_t query) const { return truth.data() + query * k; }
};

// `count` base vectors and `query_count` queries, the same for the same arguments.
Dataset generate_dataset(const DatasetSpec& spec, std::size_t count, std::size_t query_count, std::uint64_t seed);
// Fills `truth` with the exact top-k by cosine, using up to `threads` threads.
void compute_ground_truth(Dataset& data, std::size_t k, std::size_t threads);
// The share of the true top-k found among `found` (k entries at most are counted).
double recall_at_k(const std::vector<std::uint64_t>& found, const std::uint32_t* truth, std::size_t k);

}  // namespace corvane_bench
