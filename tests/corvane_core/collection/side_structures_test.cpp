// The quantized caches and the text index as collections maintain them.
#include <gtest/gtest.h>

#include <algorithm>

#include "corvane_core/collection/fixtures.h"
#include "corvane_core/database.h"
#include "support/temp_dir.h"

namespace corvane_core {
namespace {

namespace fs = std::filesystem;
using testing::chunk_points;
using testing::write_text;

// A failed open is only noted by EXPECT_TRUE, and the Database is returned without loading
// collections.
std::unique_ptr<Database> open_db(const fs::path& path) {
  auto db = Database::open(path);
  EXPECT_TRUE(db);
  return std::move(*db);
}

TEST(QuantizedCaches, EachModeKeepsItsOwnCopyOfEveryUpsertedVector) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection_with_options("full", 8, DistanceMetric::Cosine, StorageMode::Full));
  ASSERT_TRUE(db->create_collection_with_options("sq8", 8, DistanceMetric::Cosine, StorageMode::Sq8));
  ASSERT_TRUE(db->create_collection_with_options("binary", 8, DistanceMetric::Cosine, StorageMode::Binary));
  auto points = chunk_points(10, 8, 1);
  // The same ten points go into a collection of each storage mode.
  for (const char* name : {"full", "sq8", "binary"}) ASSERT_TRUE(db->get_collection(name)->upsert(points));

  auto full = *db->get_collection("full");
  // Full keeps no quantized copies; each of the other modes fills only its own cache, one entry
  // per point.
  EXPECT_EQ(full.sq8_cache_size() + full.binary_cache_size(), 0u);
  auto sq8 = *db->get_collection("sq8");
  auto binary = *db->get_collection("binary");
  EXPECT_EQ(sq8.sq8_cache_size(), 10u);
  EXPECT_EQ(sq8.binary_cache_size(), 0u);
  EXPECT_EQ(binary.binary_cache_size(), 10u);
  EXPECT_EQ(binary.sq8_cache_size(), 0u);
  for (const Point& point : points) {
    // Each cache entry equals quantizing the original vector directly with from_f32.
    EXPECT_EQ(sq8.sq8_entry(point.id)->data, QuantizedVector::from_f32(point.vector)->data);
    EXPECT_EQ(binary.binary_entry(point.id)->data, BinaryQuantizedVector::from_f32(point.vector)->data);
  }

  // A re-upsert replaces the quantized copy (unlike the index, which keeps the first vector).
  Point replaced = chunk_points(1, 8, 2)[0];
  // Id 3 already exists, so this overwrites it with a vector from another seed.
  replaced.id = 3;
  ASSERT_TRUE(sq8.upsert({replaced}));
  EXPECT_EQ(sq8.sq8_entry(3)->data, QuantizedVector::from_f32(replaced.vector)->data);
  EXPECT_EQ(sq8.sq8_entry(3)->min, QuantizedVector::from_f32(replaced.vector)->min);

  // Nothing of the caches is persisted: they start empty after a reopen.
  ASSERT_TRUE(sq8.flush());
  ASSERT_TRUE(binary.flush());
  // Assigning a new Database drops the old one, so the reopen sees only what flush wrote.
  db = open_db(tmp.path());
  ASSERT_TRUE(db->load_collections());
  EXPECT_EQ(db->get_collection("sq8")->sq8_cache_size(), 0u);
  EXPECT_EQ(db->get_collection("binary")->binary_cache_size(), 0u);
}

TEST(QuantizedCaches, AZeroDimensionCollectionRefusesToQuantizeBeforeWriting) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  // Create accepts dimension 0; the failure comes at upsert, when an empty vector must be
  // quantized.
  ASSERT_TRUE(db->create_collection_with_options("c", 0, DistanceMetric::Cosine, StorageMode::Binary));
  const auto wal = fs::file_size(tmp / "c/vectors.wal");
  auto result = db->get_collection("c")->upsert({Point{1, {}, nlohmann::json{{"a", "words"}}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "[CORVA-005] Invalid vector: Cannot quantize empty vector");
  // Both logs keep their sizes, so quantization is checked before anything is appended.
  EXPECT_EQ(fs::file_size(tmp / "c/vectors.wal"), wal);
  EXPECT_EQ(fs::file_size(tmp / "c/payloads.log"), 0u);
}

TEST(TextIndex, UpsertAddsReplacesAndRemovesDocuments) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection("c", 4, DistanceMetric::Cosine));
  auto c = *db->get_collection("c");
  const std::vector<float> v{1, 0, 0, 0};
  // Point 1 gives "beta gamma" and "alpha" (3 terms) and its number 5 adds nothing; point 2 gives
  // 2 terms, so total_length is 5.
  ASSERT_TRUE(c.upsert({Point{1, v, nlohmann::json{{"b", "beta gamma"}, {"a", "alpha"}, {"n", 5}}},
                        Point{2, v, nlohmann::json{{"content", "alpha again"}}}}));
  const auto& text = c.text_index();
  EXPECT_EQ(text.document_count(), 2u);
  EXPECT_EQ(text.total_length(), 5u);
  EXPECT_EQ(text.postings("alpha")->documents, (std::vector<std::uint32_t>{1, 2}));

  // A payload without usable text leaves the older document; no payload removes it.
  ASSERT_TRUE(c.upsert({Point{1, v, nlohmann::json{{"n", 1}, {"s", "x"}}}}));
  // The length stays 3, as in the earlier alpha beta gamma document, so the "x" payload did not
  // replace it.
  EXPECT_EQ(text.document(1)->length, 3u);
  // Removing document 1 also drops beta from the postings and its 3 terms from the total, leaving
  // 2.
  ASSERT_TRUE(c.upsert({Point{1, v, std::nullopt}}));
  EXPECT_FALSE(text.document(1));
  EXPECT_FALSE(text.postings("beta"));
  EXPECT_EQ(text.postings("alpha")->documents, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(text.document_count(), 1u);
  EXPECT_EQ(text.total_length(), 2u);
}

// The index a collection should hold for `points`, leaving out the ids in `removed`.
void expect_indexes(const bm25::Bm25Index& actual, const std::vector<Point>& points,
                    std::initializer_list<std::uint64_t> removed) {
  // Built from scratch with add_document, this is the reference that the collection's step-by-step
  // index must equal.
  bm25::Bm25Index expected;
  for (const Point& point : points) {
    if (std::find(removed.begin(), removed.end(), point.id) != removed.end()) continue;
    expected.add_document(point.id, Collection::extract_text_from_payload(*point.payload));
  }
  EXPECT_EQ(actual.document_count(), expected.document_count());
  EXPECT_EQ(actual.total_length(), expected.total_length());
  EXPECT_EQ(actual.term_count(), expected.term_count());
  for (const Point& point : points) EXPECT_EQ(actual.document(point.id), expected.document(point.id)) << point.id;
  // A sample of terms from chunk payloads, whose postings are compared whole.
  for (const char* term : {"chunk", "topic3", "post", "heading"}) {
    EXPECT_EQ(actual.postings(term), expected.postings(term)) << term;
  }
}

// After a reopen the text index is built from the payload log; an upsert that follows
// must see it complete, exactly as if it had been built during the open.
TEST(TextIndex, AReopenedCollectionIndexesItsStoredPayloads) {
  tavrin::testing::TempDir tmp;
  const auto points = chunk_points(60, 4, 3);
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", 4, DistanceMetric::Cosine));
    auto c = *db->get_collection("c");
    ASSERT_TRUE(c.upsert(points));
    // An upsert without a payload removes id 5's document, which must stay removed after the
    // reopens below.
    ASSERT_TRUE(c.upsert({Point{5, points[5].vector, std::nullopt}}));
    expect_indexes(c.text_index(), points, {5});
    ASSERT_TRUE(c.flush());
  }
  {
    // Reopened and only read.
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->load_collections());
    expect_indexes(db->get_collection("c")->text_index(), points, {5});
  }
  // Reopened, then changed by an upsert before anything looked at the text index.
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->load_collections());
  auto c = *db->get_collection("c");
  // An upsert before anything reads the text index must still find the stored payloads indexed, so
  // only ids 5 and 6 are missing.
  ASSERT_TRUE(c.upsert({Point{6, points[6].vector, std::nullopt}}));
  expect_indexes(c.text_index(), points, {5, 6});
}

TEST(PayloadText, CollectsStringsDepthFirstByAscendingKey) {
  const auto payload = nlohmann::json::parse(
      R"({"z": "last", "a": ["one", 2, {"y": "three", "b": "four"}, null, true], "m": {"k": "five"}, "n": 1.5})");
  // Strings are gathered depth first, with object keys ascending and array elements in order;
  // numbers, booleans and null add nothing, and pieces are joined by spaces. So a's array gives
  // "one", then its object gives "four" from b before "three" from y, then m gives "five" and z
  // gives "last".
  EXPECT_EQ(Collection::extract_text_from_payload(payload), "one four three five last");
  EXPECT_EQ(Collection::extract_text_from_payload(nlohmann::json("alone")), "alone");
  // An empty string still takes its place, which leaves a leading space.
  EXPECT_EQ(Collection::extract_text_from_payload(nlohmann::json{{"a", ""}, {"b", "x"}}), " x");
  EXPECT_EQ(Collection::extract_text_from_payload(nlohmann::json{{"n", 1}, {"b", false}}), "");
  // The application's chunk payload: every string value, in key order.
  EXPECT_EQ(Collection::extract_text_from_payload(testing::chunk_payload(4)),
            "Chunk 4 talks about topic4 and more. Heading 4 site_1_0 Post 1 https://example.com/post-1 "
            "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
}

}  // namespace
}  // namespace corvane_core
