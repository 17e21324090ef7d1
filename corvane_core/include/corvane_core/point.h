// The records of a collection's data operations: `Point`, what upsert takes, and
// `SearchResult`, what search returns. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_core {

struct Point {
  std::uint64_t id = 0;
  // Exactly the collection's dimension long (empty for a metadata-only collection).
  std::vector<float> vector;
  // Any JSON value; an absent payload is not the same as JSON null.
  std::optional<nlohmann::json> payload;

  friend bool operator==(const Point&, const Point&) = default;
};

struct SearchResult {
  // The hit's id, its vector as stored, and its stored payload (absent when it has none
  // or it cannot be read).
  Point point;
  // The index's score: a similarity for Cosine, DotProduct and Jaccard (higher is
  // closer), a distance for Euclidean and Hamming.
  float score = 0.0f;
};

}  // namespace corvane_core
