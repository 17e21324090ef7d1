#include "support/fake_vectors.h"

#include <cstdint>

namespace tavrin::testing {

std::vector<float> fake_embedding(std::string_view text, std::size_t dimension) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  std::vector<float> vector(dimension);
  for (std::size_t i = 0; i < dimension; ++i) {
    vector[i] = static_cast<float>(hash % 100000) / 100000.0f + static_cast<float>(i) * 0.25f;
  }
  return vector;
}

json::Json embedding_json(const std::vector<float>& vector) {
  json::Json array = json::Json::array();
  for (float value : vector) array.push_back(static_cast<double>(value));
  return array;
}

}  // namespace tavrin::testing
