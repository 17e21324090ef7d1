/*
 * Builds chunk payloads from a caller's `SeededRandom`: every field but the content is derived
 * from the chunk number alone, so the same seed and order of calls repeat the same payloads.
 */
#include "chunk_payloads.h"

#include <iterator>

namespace corvane_bench {

std::string chunk_content(tavrin::testing::SeededRandom& random) {
  static const char* const kWords[] = {"internal", "links", "help", "readers", "find", "related", "posts",
                                       "search",   "engines", "crawl", "pages", "faster", "when", "anchors",
                                       "describe", "the",   "target", "content", "clearly", "and", "briefly"};
  std::string text;
  // Stops at the first word that brings the text to 1,000 characters or more, so it runs slightly
  // past that size.
  while (text.size() < 1000) {
    text += kWords[random.next() % std::size(kWords)];
    // Each word takes two draws, one to pick it and one that ends a sentence about one time in
    // nine.
    text += random.next() % 9 == 0 ? ". " : " ";
  }
  return text;
}

nlohmann::json chunk_payload(std::uint64_t i, tavrin::testing::SeededRandom& random) {
  // Six consecutive numbers share a post: i = 13 gives post 1002, chunk_index 1, heading "Section
  // 1", and an id ending in "_1002_1".
  const std::uint64_t post = 1000 + i / 6;
  const std::string site = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
  return {{"chunk_index", i % 6},
          {"content", chunk_content(random)},
          {"heading", i % 6 == 0 ? nlohmann::json(nullptr) : nlohmann::json("Section " + std::to_string(i % 6))},
          {"id", site + "_" + std::to_string(post) + "_" + std::to_string(i % 6)},
          {"post_id", post},
          {"post_title", "How to write post number " + std::to_string(post)},
          {"post_url", "https://example.com/blog/post-number-" + std::to_string(post) + "/"},
          {"site_id", site}};
}

}  // namespace corvane_bench
