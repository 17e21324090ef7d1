/*
 * Derives repeatable test embeddings from text with FNV-1a hashing. It gives either one hash for
 * the whole text or a unit vector of hashed word counts, and converts vectors to JSON arrays.
 */
#include "support/fake_vectors.h"

#include <cctype>
#include <cmath>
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
    // Every element shares one fraction from the hash, offset by a quarter per index: hash %
    // 100000 = 12345 gives 0.12345, 0.37345, 0.62345, and so on.
    vector[i] = static_cast<float>(hash % 100000) / 100000.0f + static_cast<float>(i) * 0.25f;
  }
  return vector;
}

std::vector<float> word_embedding(std::string_view text, std::size_t dimension) {
  std::vector<float> vector(dimension, 0.0f);
  // Returning early keeps hash % dimension from dividing by zero.
  if (dimension == 0) return vector;
  std::uint32_t hash = 2166136261u;
  std::size_t length = 0;
  // Counts a finished word in its hashed slot. "Cat cat" puts 2 in one slot, and distinct words
  // may collide.
  auto end_word = [&] {
    if (length > 0) vector[hash % dimension] += 1.0f;
    hash = 2166136261u;
    length = 0;
  };
  for (unsigned char c : text) {
    if (std::isalnum(c) == 0) {
      end_word();
      continue;
    }
    hash ^= static_cast<std::uint32_t>(std::tolower(c));
    hash *= 16777619u;
    ++length;
  }
  end_word();
  float norm = 0.0f;
  for (float value : vector) norm += value * value;
  if (norm == 0.0f) {
    vector[0] = 1.0f;  // a text without words still gets a usable direction
    return vector;
  }
  norm = std::sqrt(norm);
  // Counts 2 and 1 give norm √5, hence about 0.894 and 0.447.
  for (float& value : vector) value /= norm;
  return vector;
}

json::Json embedding_json(const std::vector<float>& vector) {
  json::Json array = json::Json::array();
  for (float value : vector) array.push_back(static_cast<double>(value));
  return array;
}

}  // namespace tavrin::testing
