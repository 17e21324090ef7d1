// The records the vector store exchanges with its callers: `ChunkDocument`, one embedded
// chunk as it is written into a site's collection, and `ChunkSearchResult`, one search hit
// read back from the stored payload. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tavrin::vector {

struct ChunkDocument {
  std::string id;       // "{site id}_{post id}_{chunk index}", the chunk's id in the database
  std::string site_id;  // with its hyphens
  std::int64_t post_id = 0;
  std::int32_t chunk_index = 0;
  std::optional<std::string> heading;
  std::string content;
  std::string post_title;
  std::string post_url;
  std::vector<float> embedding;

  // Builds the document and its id from the site id, post id and chunk index.
  static ChunkDocument create(std::string site_id, std::int64_t post_id, std::int32_t chunk_index,
                              std::optional<std::string> heading, std::string content, std::string post_title,
                              std::string post_url, std::vector<float> embedding);

  // The stored payload: an object of exactly the eight fields other than the embedding,
  // keys in ascending order, "heading" null when the chunk has none.
  json::Json payload() const;

  bool operator==(const ChunkDocument&) const = default;
};

// One hit of a search: the document's fields as the payload gives them (the embedding
// stays empty), with the engine's score turned into a distance and a similarity.
struct ChunkSearchResult : ChunkDocument {
  float distance = 0.0f;    // 1 - score
  float similarity = 0.0f;  // 1 - distance

  // Reads a hit's payload leniently: a missing or mistyped text is empty, a missing or
  // unusable integer is 0 (the chunk index keeps the low 32 bits), a heading is present
  // only when it is a string.
  static ChunkSearchResult from_payload(const json::Json& payload, float score);

  // Sets the distance and similarity from the engine's score.
  void set_score(float score);

  bool operator==(const ChunkSearchResult&) const = default;
};

// "{site id}_{post id}_{chunk index}": the id of a chunk in the database and in payloads.
std::string chunk_id(std::string_view site_id, std::int64_t post_id, std::int64_t chunk_index);

}  // namespace tavrin::vector
