// Seeded, portable test data for the vector engine: the same seed gives the same vectors
// on every machine and standard library (own generator, no <random> distributions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::testing {

// splitmix64 with Box-Muller normals.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in (0, 1).
  double uniform();
  // Standard normal.
  double normal();

 private:
  std::uint64_t state_;
  bool has_spare_ = false;
  double spare_ = 0.0;
};

// `count` unit vectors of `dimension` values, row after row, grouped around `clusters`
// random unit centres: each is normalise(centre + spread * g / sqrt(dimension)) with g
// standard normal. spread 1.0 gives an intra-cluster cosine of about 0.5.
std::vector<float> clustered_vectors(std::size_t count, std::size_t dimension, std::size_t clusters, double spread,
                                     std::uint64_t seed);

// `count` unit vectors of `dimension` values spread uniformly over the sphere (normalised
// standard normals), row after row: no structure for a graph to exploit.
std::vector<float> uniform_unit_vectors(std::size_t count, std::size_t dimension, std::uint64_t seed);

}  // namespace tavrin::testing
