// Shared data of the collection tests: points with payloads shaped like the
// application's chunks, and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane_core/point.h"
#include "support/vector_data.h"

namespace corvane_core::testing {

// The application's chunk payload: its eight keys, "heading" null for every third chunk.
inline nlohmann::json chunk_payload(std::uint64_t i) {
  const std::uint64_t post = i / 4;
  nlohmann::json heading = i % 3 == 0 ? nlohmann::json(nullptr) : nlohmann::json("Heading " + std::to_string(i));
  return {{"id", "site_" + std::to_string(post) + "_" + std::to_string(i % 4)},
          {"site_id", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"},
          {"post_id", post},
          {"chunk_index", i % 4},
          {"heading", heading},
          {"content", "Chunk " + std::to_string(i) + " talks about topic" + std::to_string(i % 17) + " and more."},
          {"post_title", "Post " + std::to_string(post)},
          {"post_url", "https://example.com/post-" + std::to_string(post)}};
}

// `count` clustered unit vectors with ids first_id, first_id + 1, ... and chunk payloads.
inline std::vector<Point> chunk_points(std::size_t count, std::size_t dimension, std::uint64_t seed,
                                       std::uint64_t first_id = 0) {
  const std::vector<float> values = tavrin::testing::clustered_vectors(count, dimension, 10, 1.0, seed);
  std::vector<Point> points;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t id = first_id + i;
    points.push_back({id,
                      std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(i * dimension),
                                         values.begin() + static_cast<std::ptrdiff_t>((i + 1) * dimension)),
                      chunk_payload(id)});
  }
  return points;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace corvane_core::testing
