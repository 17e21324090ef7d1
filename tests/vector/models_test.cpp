/*
 * Checks the chunk model in both directions. ChunkDocument::create builds the id and the JSON
 * payload that a point carries, and ChunkSearchResult::from_payload turns a stored payload and a
 * score back into a result. The reading cases pin which JSON type each field accepts; any other
 * type falls back to that field's default. The last test pins the single-precision arithmetic that
 * gives the distance and the similarity.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vector/models.h"

namespace tavrin::vector {
namespace {

// The id joins site, post and chunk with underscores, so a-b, 42 and 3 give a-b_42_3. The dumped
// payload lists its keys in ascending order and keeps an unset heading as an explicit null.
TEST(ChunkDocument, CreateJoinsTheIdAndThePayloadListsItsEightKeysInOrder) {
  auto document = ChunkDocument::create("a-b", 42, 3, std::nullopt, "Body", "Title", "https://x/p/", {0.5f});
  EXPECT_EQ(document.id, "a-b_42_3");
  EXPECT_EQ(json::dump(document.payload()),
            R"({"chunk_index":3,"content":"Body","heading":null,"id":"a-b_42_3","post_id":42,)"
            R"("post_title":"Title","post_url":"https://x/p/","site_id":"a-b"})");

  // An empty heading is a value, not an absence: it stays "" in the payload and does not turn into
  // null.
  document.heading = "";
  EXPECT_EQ(document.payload()["heading"], "");
}

TEST(ChunkSearchResult, ReadsEachPayloadFieldLeniently) {
  struct Case {
    const char* name;
    json::Json payload;
    std::int64_t post_id;
    std::int32_t chunk_index;
    std::optional<std::string> heading;
  };
  // One past the largest int64. A post id that fits only an unsigned 64-bit number must therefore
  // read as missing, giving 0.
  const std::uint64_t beyond = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // A value of the wrong JSON type reads as the default, so 5.0 and "5" both give post id 0. The
  // chunk_index (1 << 32) + 5 keeps only its low 32 bits and gives 5. A payload that is not an
  // object reads as all defaults.
  const Case cases[] = {
      {"complete", {{"post_id", 7}, {"chunk_index", 2}, {"heading", "Intro"}}, 7, 2, "Intro"},
      {"missing keys", json::Json::object(), 0, 0, std::nullopt},
      {"null heading", {{"heading", nullptr}}, 0, 0, std::nullopt},
      {"empty heading", {{"heading", ""}}, 0, 0, ""},
      {"float ids", {{"post_id", 5.0}, {"chunk_index", 1.5}}, 0, 0, std::nullopt},
      {"text ids", {{"post_id", "5"}}, 0, 0, std::nullopt},
      {"post id beyond i64", {{"post_id", beyond}}, 0, 0, std::nullopt},
      {"negative post id", {{"post_id", -3}}, -3, 0, std::nullopt},
      {"chunk index keeps low 32 bits", {{"chunk_index", (std::int64_t{1} << 32) + 5}}, 0, 5, std::nullopt},
      {"not an object", json::Json::array({1, 2}), 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = ChunkSearchResult::from_payload(c.payload, 0.5f);
    EXPECT_EQ(result.post_id, c.post_id) << c.name;
    EXPECT_EQ(result.chunk_index, c.chunk_index) << c.name;
    EXPECT_EQ(result.heading, c.heading) << c.name;
  }

  // Text fields follow the same rule: a number or null where a string belongs reads as empty. The
  // embedding is never filled from a payload.
  auto mistyped = ChunkSearchResult::from_payload({{"id", 3}, {"content", nullptr}, {"post_title", "T"}}, 0.5f);
  EXPECT_EQ(mistyped.id, "");
  EXPECT_EQ(mistyped.content, "");
  EXPECT_EQ(mistyped.post_title, "T");
  EXPECT_TRUE(mistyped.embedding.empty());
}

TEST(ChunkSearchResult, DistanceAndSimilarityAreComputedInSinglePrecision) {
  // Distance is 1 - score and similarity is 1 - distance, both in float. For a score of 0.1 the
  // two subtractions round, so the similarity is not exactly the score it came from.
  auto result = ChunkSearchResult::from_payload(json::Json::object(), 0.8f);
  float distance = 1.0f - 0.8f;
  EXPECT_EQ(result.distance, distance);
  EXPECT_EQ(result.similarity, 1.0f - distance);
  // The round trip through the distance is not exact: the similarity is not the score.
  EXPECT_EQ(ChunkSearchResult::from_payload(json::Json::object(), 0.1f).similarity, 1.0f - (1.0f - 0.1f));
  EXPECT_NE(1.0f - (1.0f - 0.1f), 0.1f);
}

}  // namespace
}  // namespace tavrin::vector
