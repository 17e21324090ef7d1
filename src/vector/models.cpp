/*
 * Builds the payload a chunk is stored with and reads search hits back from such payloads. A
 * chunk's id joins its site id, post id and chunk index with underscores, and the payload carries
 * every field except the embedding. from_payload accepts payloads with missing or mistyped fields
 * and defaults each one to empty or 0.
 */
#include "vector/models.h"

#include <limits>

#include <fmt/format.h>

namespace tavrin::vector {
namespace {

std::string text_field(const json::Json& payload, const char* key) {
  auto found = payload.find(key);
  // A key holding a number, null or object also gives an empty string.
  if (found == payload.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// A signed 64-bit integer, or 0 for anything else (absent, a float, beyond the range).
std::int64_t integer_field(const json::Json& payload, const char* key) {
  auto found = payload.find(key);
  if (found == payload.end()) return 0;
  // Unsigned values are handled first, so a value above the int64 maximum, such as 2^63, becomes 0
  // rather than a wrapped negative number.
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 0;
}

}  // namespace

std::string chunk_id(std::string_view site_id, std::int64_t post_id, std::int64_t chunk_index) {
  return fmt::format("{}_{}_{}", site_id, post_id, chunk_index);
}

ChunkDocument ChunkDocument::create(std::string site_id, std::int64_t post_id, std::int32_t chunk_index,
                                    std::optional<std::string> heading, std::string content,
                                    std::string post_title, std::string post_url, std::vector<float> embedding) {
  ChunkDocument document;
  // The id is built before site_id is moved from, so it still contains the full site id.
  document.id = chunk_id(site_id, post_id, chunk_index);
  document.site_id = std::move(site_id);
  document.post_id = post_id;
  document.chunk_index = chunk_index;
  document.heading = std::move(heading);
  document.content = std::move(content);
  document.post_title = std::move(post_title);
  document.post_url = std::move(post_url);
  document.embedding = std::move(embedding);
  return document;
}

json::Json ChunkDocument::payload() const {
  return json::Json{{"id", id},
                    {"site_id", site_id},
                    {"post_id", post_id},
                    {"chunk_index", chunk_index},
                    {"heading", json::nullable<json::Json>(heading)},
                    {"content", content},
                    {"post_title", post_title},
                    {"post_url", post_url}};
}

ChunkSearchResult ChunkSearchResult::from_payload(const json::Json& payload, float score) {
  ChunkSearchResult result;
  // A payload that is not an object gives a result in which only the distance and similarity are
  // set.
  if (payload.is_object()) {
    result.id = text_field(payload, "id");
    result.site_id = text_field(payload, "site_id");
    result.post_id = integer_field(payload, "post_id");
    // Passing through uint64 and uint32 keeps only the low 32 bits: 2^32 + 5 gives 5, and -1 stays
    // -1.
    result.chunk_index = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(integer_field(payload, "chunk_index"))));
    if (auto heading = payload.find("heading"); heading != payload.end() && heading->is_string()) {
      result.heading = heading->get<std::string>();
    }
    result.content = text_field(payload, "content");
    result.post_title = text_field(payload, "post_title");
    result.post_url = text_field(payload, "post_url");
  }
  result.set_score(score);
  return result;
}

void ChunkSearchResult::set_score(float score) {
  // A score of 0.75 gives distance 0.25 and similarity 0.75, so the similarity follows the score
  // up to float rounding.
  distance = 1.0f - score;
  similarity = 1.0f - distance;
}

}  // namespace tavrin::vector
