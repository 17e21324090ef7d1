/*
 * Produces repeatable test vectors from a seed. SeededRandom gives 64-bit values, uniform doubles
 * and normal deviates, and the two generators return count unit vectors flattened row by row into
 * count * dimension floats.
 */
#include "support/vector_data.h"

#include <cmath>

namespace tavrin::testing {

std::uint64_t SeededRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits plus half a step, times 2^-53, lie strictly between 0 and 1, so the log in
// normal never sees 0.
double SeededRandom::uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

double SeededRandom::normal() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // Box–Muller gives two normal values per pair of uniforms; the sine one is kept for the next
  // call.
  const double radius = std::sqrt(-2.0 * std::log(uniform()));
  const double angle = 2.0 * 3.14159265358979323846 * uniform();
  spare_ = radius * std::sin(angle);
  has_spare_ = true;
  return radius * std::cos(angle);
}

namespace {

void normalise(double* v, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i] * v[i];
  // A zero vector stays zero instead of dividing by zero.
  const double scale = sum > 0.0 ? 1.0 / std::sqrt(sum) : 0.0;
  for (std::size_t i = 0; i < n; ++i) v[i] *= scale;
}

}  // namespace

std::vector<float> clustered_vectors(std::size_t count, std::size_t dimension, std::size_t clusters, double spread,
                                     std::uint64_t seed) {
  SeededRandom random(seed);
  std::vector<double> centres(clusters * dimension);
  for (double& x : centres) x = random.normal();
  for (std::size_t c = 0; c < clusters; ++c) normalise(&centres[c * dimension], dimension);

  // Each noise component has deviation spread / sqrt(dimension), so the noise vector's length is
  // about spread; for example, dimension 64 and spread 0.5 give 0.0625.
  const double scale = spread / std::sqrt(static_cast<double>(dimension));
  std::vector<float> out(count * dimension);
  std::vector<double> point(dimension);
  for (std::size_t i = 0; i < count; ++i) {
    const double* centre = &centres[(random.next() % clusters) * dimension];
    for (std::size_t j = 0; j < dimension; ++j) point[j] = centre[j] + scale * random.normal();
    normalise(point.data(), dimension);
    for (std::size_t j = 0; j < dimension; ++j) out[i * dimension + j] = static_cast<float>(point[j]);
  }
  return out;
}

std::vector<float> uniform_unit_vectors(std::size_t count, std::size_t dimension, std::uint64_t seed) {
  SeededRandom random(seed);
  std::vector<float> out(count * dimension);
  std::vector<double> point(dimension);
  for (std::size_t i = 0; i < count; ++i) {
    // Normalised independent normals point in a uniformly random direction.
    for (double& x : point) x = random.normal();
    normalise(point.data(), dimension);
    for (std::size_t j = 0; j < dimension; ++j) out[i * dimension + j] = static_cast<float>(point[j]);
  }
  return out;
}

}  // namespace tavrin::testing
