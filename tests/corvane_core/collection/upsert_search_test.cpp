/*
 * Exercises a collection's upsert and search end to end through a Database opened on a temporary
 * directory, checking hits, error texts, counts and which files appear on disk. The fixture opens
 * one engine instance and creates collection "c" with the Cosine metric. It can also drop that
 * instance and open a fresh one over the same directory, to see only what was persisted. Several
 * tests write a file named hnsw.bin before reopening; a test below shows that without it a
 * reopened collection's search returns nothing. Points come from chunk_points, whose ids here
 * equal their position in the returned vector, so hits can be checked against points[id].
 */
#include <gtest/gtest.h>

#include "corvane_core/collection/fixtures.h"
#include "corvane_core/database.h"
#include "support/temp_dir.h"

namespace corvane_core {
namespace {

namespace fs = std::filesystem;
using testing::chunk_payload;
using testing::chunk_points;
using testing::read_text;
using testing::write_text;

class UpsertSearch : public ::testing::Test {
 protected:
  // Opens the engine on the temporary directory, keeps it in db_ for the rest of the test, and
  // creates "c" with the given dimension, which every later upsert and search is checked against.
  // EXPECT rather than ASSERT lets the test go on if creation fails.
  Collection create(std::size_t dimension, StorageMode mode = StorageMode::Full) {
    auto db = Database::open(tmp_.path());
    db_ = std::move(*db);
    EXPECT_TRUE(db_->create_collection_with_options("c", dimension, DistanceMetric::Cosine, mode));
    return *db_->get_collection("c");
  }
  // A new engine instance over the same directory, as every operation of the application opens.
  Collection reopen() {
    // The old engine is destroyed before the new one opens, so only one instance holds the
    // directory at a time.
    db_.reset();
    db_ = std::move(*Database::open(tmp_.path()));
    // Collections on disk are loaded explicitly before "c" is looked up in the new instance.
    EXPECT_TRUE(db_->load_collections());
    return *db_->get_collection("c");
  }
  // Each collection keeps its files in a subdirectory named after it.
  fs::path dir() const { return tmp_ / "c"; }
  // std::filesystem::file_size throws if the file is missing, so each call also requires the file
  // to exist.
  std::uintmax_t size_of(const char* file) const { return fs::file_size(dir() / file); }

  tavrin::testing::TempDir tmp_;
  std::unique_ptr<Database> db_;
};

TEST_F(UpsertSearch, AThousandPointsComeBackTheSameAfterAReopen) {
  constexpr std::size_t kDim = 48;
  auto collection = create(kDim);
  const auto points = chunk_points(1000, kDim, 42);
  ASSERT_TRUE(collection.upsert(points));
  ASSERT_TRUE(collection.flush());

  // The queries cover both ends of the id range and points in between.
  const std::size_t queries[] = {0, 1, 99, 500, 998, 999};
  std::vector<std::vector<SearchResult>> before;
  for (std::size_t q : queries) {
    auto hits = collection.search(points[q].vector, 20);
    ASSERT_TRUE(hits) << hits.error().message();
    // With 1000 points stored, a limit of 20 is always filled.
    ASSERT_EQ(hits->size(), 20u);
    // The stored point itself is the best hit, with its own vector and payload.
    EXPECT_EQ(hits->front().point, points[q]);
    // The cosine of a vector with itself is 1.
    EXPECT_FLOAT_EQ(hits->front().score, 1.0f);
    for (std::size_t i = 1; i < hits->size(); ++i) {
      // Hits come in descending score order, and with these vectors no score falls below zero.
      EXPECT_LE((*hits)[i].score, (*hits)[i - 1].score);
      EXPECT_GE((*hits)[i].score, 0.0f);
      EXPECT_EQ((*hits)[i].point, points[(*hits)[i].point.id]);
    }
    before.push_back(std::move(*hits));
  }

  // Writing hnsw.bin before the reopen lets the reopened collection answer searches. This test
  // only puts the text "marker" in it.
  write_text(dir() / "hnsw.bin", "marker");
  collection = reopen();
  // point_count reached config.json through the flush above.
  EXPECT_EQ(collection.config().point_count, 1000u);
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    auto hits = collection.search(points[queries[i]].vector, 20);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), before[i].size());
    for (std::size_t j = 0; j < hits->size(); ++j) {
      EXPECT_EQ((*hits)[j].point, before[i][j].point);
      // Scores are compared exactly rather than with EXPECT_FLOAT_EQ, so the reloaded collection
      // must give the same bits.
      EXPECT_EQ((*hits)[j].score, before[i][j].score);
    }
  }
  // Payload keys come back in the order the application reads them.
  const auto hit = collection.search(points[3].vector, 1)->front();
  std::vector<std::string> keys;
  for (const auto& item : hit.point.payload->items()) keys.push_back(item.key());
  // The expected keys are in alphabetical order.
  EXPECT_EQ(keys, (std::vector<std::string>{"chunk_index", "content", "heading", "id", "post_id", "post_title",
                                             "post_url", "site_id"}));
}

TEST_F(UpsertSearch, AWrongLengthAnywhereInTheBatchWritesNothing) {
  auto collection = create(8);
  auto points = chunk_points(3, 8, 1);
  // Only the middle point has a wrong length (5 instead of 8). The whole batch must be rejected
  // before any point, including point 0, reaches a store.
  points[1].vector.resize(5);
  // File sizes before the upsert, to show that the failed call appended nothing.
  const auto wal = size_of("vectors.wal");
  const auto log = size_of("payloads.log");
  auto result = collection.upsert(points);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "[CORVA-004] Vector dimension mismatch: expected 8, got 5");
  EXPECT_EQ(size_of("vectors.wal"), wal);
  EXPECT_EQ(size_of("payloads.log"), log);
  EXPECT_EQ(collection.index().size(), 0u);
  EXPECT_EQ(collection.config().point_count, 0u);
  // The graph was not saved either.
  EXPECT_FALSE(fs::exists(dir() / "hnsw.graph"));
}

TEST_F(UpsertSearch, AStoreFailureKeepsEarlierPointsButUpdatesAndPersistsNothing) {
  auto collection = create(8);
  auto points = chunk_points(3, 8, 2);
  // The 0xff byte is not valid UTF-8, so storing this payload fails with an I/O error.
  points[1].payload = nlohmann::json{{"content", std::string("bad \xff utf-8")}};
  auto result = collection.upsert(points);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), error::ErrorKind::Io);
  // The Io error keeps the underlying IoError as its source, which carries the finer kind.
  EXPECT_EQ(result.error().source()->kind(), io::IoErrorKind::InvalidData);
  // Point 0 is fully written; point 1 got as far as its vector; point 2 was never reached.
  EXPECT_EQ(collection.index().size(), 1u);
  EXPECT_EQ(collection.text_index().document_count(), 1u);
  // point_count moves only when the whole batch succeeds. vectors.idx and hnsw.graph, written at
  // the end of a successful upsert, are not created.
  EXPECT_EQ(collection.config().point_count, 0u);
  auto hits = collection.search(points[0].vector, 10);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().point, points[0]);
  EXPECT_FALSE(fs::exists(dir() / "vectors.idx"));
  EXPECT_FALSE(fs::exists(dir() / "hnsw.graph"));

  // Retrying the batch with a good payload completes it.
  points[1].payload = chunk_payload(1);
  // Sending points 0 and 2 again adds no duplicates, so the index ends at 3 entries.
  ASSERT_TRUE(collection.upsert(points));
  EXPECT_EQ(collection.index().size(), 3u);
  EXPECT_EQ(collection.config().point_count, 3u);
}

TEST_F(UpsertSearch, AReUpsertedIdIsFoundByItsFirstVectorButReturnsTheNewData) {
  constexpr std::size_t kDim = 16;
  auto collection = create(kDim);
  auto points = chunk_points(150, kDim, 3);  // more than the exact-scan limit: the graph answers
  ASSERT_TRUE(collection.upsert(points));
  const std::vector<float> first_vector = points[7].vector;
  Point replaced = chunk_points(1, kDim, 99)[0];
  replaced.id = 7;
  replaced.payload = nlohmann::json{{"content", "replaced"}};
  // Same id 7, with a new vector and payload.
  ASSERT_TRUE(collection.upsert({replaced}));

  auto hits = collection.search(first_vector, 1);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().point.id, 7u);
  // A score of 1.0 against the first vector shows the graph still holds that vector. The returned
  // point still carries the replacement's data.
  EXPECT_FLOAT_EQ(hits->front().score, 1.0f);
  EXPECT_EQ(hits->front().point.vector, replaced.vector);
  EXPECT_EQ(hits->front().point.payload, replaced.payload);
  // The id was replaced, not added, so both counts stay at 150.
  EXPECT_EQ(collection.index().size(), 150u);
  EXPECT_EQ(collection.config().point_count, 150u);
}

TEST_F(UpsertSearch, TwoPointsWithOneIdInABatchStoreTheSecondAndIndexTheFirst) {
  constexpr std::size_t kDim = 8;
  auto collection = create(kDim);
  auto points = chunk_points(2, kDim, 4);
  // Both points carry points[0]'s id inside one batch.
  points[1].id = points[0].id;
  ASSERT_TRUE(collection.upsert(points));
  auto hits = collection.search(points[0].vector, 5);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().point.vector, points[1].vector);
  EXPECT_EQ(hits->front().point.payload, points[1].payload);
  // Exact scan over the first vector: a perfect match.
  EXPECT_FLOAT_EQ(hits->front().score, 1.0f);
  // The shared id is counted once.
  EXPECT_EQ(collection.config().point_count, 1u);
}

TEST_F(UpsertSearch, APointWithoutPayloadDeletesTheEarlierOne) {
  auto collection = create(8);
  auto points = chunk_points(2, 8, 5);
  ASSERT_TRUE(collection.upsert(points));
  const auto log = size_of("payloads.log");
  // Without a payload, the re-upsert of id 0 becomes a payload delete.
  points[0].payload.reset();
  ASSERT_TRUE(collection.upsert({points[0]}));
  EXPECT_EQ(size_of("payloads.log"), log + 9);  // one delete record, written out by the upsert
  auto hits = collection.search(points[0].vector, 2);
  ASSERT_EQ(hits->size(), 2u);
  // Point 0 is still found by its vector; only its payload is gone.
  EXPECT_EQ(hits->front().point.id, 0u);
  EXPECT_FALSE(hits->front().point.payload);
  EXPECT_TRUE((*hits)[1].point.payload);

  write_text(dir() / "hnsw.bin", "marker");
  collection = reopen();
  // The delete survives the reopen.
  EXPECT_FALSE(collection.search(points[0].vector, 1)->front().point.payload);
}

TEST_F(UpsertSearch, SearchIdsGivesTheHitsOfSearchWithoutTheirDataAndPayloadReadsOne) {
  auto collection = create(8);
  auto points = chunk_points(30, 8, 9);
  points[3].payload.reset();
  ASSERT_TRUE(collection.upsert(points));
  for (std::size_t q : {0u, 3u, 17u}) {
    auto full = collection.search(points[q].vector, 10);
    auto bare = collection.search_ids(points[q].vector, 10);
    ASSERT_TRUE(full && bare);
    ASSERT_EQ(bare->size(), full->size());
    for (std::size_t i = 0; i < full->size(); ++i) {
      // search_ids gives the same ids and scores, in the same order, as search.
      EXPECT_EQ((*bare)[i].point.id, (*full)[i].point.id);
      EXPECT_EQ((*bare)[i].score, (*full)[i].score);
      EXPECT_TRUE((*bare)[i].point.vector.empty());
      EXPECT_FALSE((*bare)[i].point.payload);
    }
  }
  EXPECT_EQ(collection.payload(5).value(), points[5].payload);
  // payload() succeeds with no value both for a point stored without payload and for an id never
  // stored.
  EXPECT_EQ(collection.payload(3).value(), std::nullopt);
  EXPECT_EQ(collection.payload(999).value(), std::nullopt);
  // search_ids checks the query length the same way search does.
  EXPECT_EQ(collection.search_ids(std::vector<float>(3, 1.0f), 1).error().kind(), error::ErrorKind::DimensionMismatch);
}

TEST_F(UpsertSearch, PointCountReachesConfigJsonOnlyThroughFlush) {
  auto collection = create(8);
  ASSERT_TRUE(collection.upsert(chunk_points(4, 8, 6)));
  // The first batch holds ids 0..3, so the count becomes 4 + 2 = 6.
  ASSERT_TRUE(collection.upsert(chunk_points(4, 8, 7, 2)));  // ids 2..5: two new
  EXPECT_EQ(collection.config().point_count, 6u);
  // config.json on disk still holds the count written at creation.
  EXPECT_NE(read_text(dir() / "config.json").find("\"point_count\": 0,"), std::string::npos);
  ASSERT_TRUE(collection.flush());
  EXPECT_NE(read_text(dir() / "config.json").find("\"point_count\": 6,"), std::string::npos);
  // A reopen reads the flushed count.
  EXPECT_EQ(reopen().config().point_count, 6u);
}

TEST_F(UpsertSearch, AnEmptyBatchStillPersistsEveryStoreAndTheIndex) {
  auto collection = create(8);
  // Even with no points, upsert leaves each of these four files on disk.
  ASSERT_TRUE(collection.upsert({}));
  for (const char* file : {"vectors.idx", "hnsw.vectors", "hnsw.graph", "id_mappings.bin"}) {
    EXPECT_TRUE(fs::exists(dir() / file)) << file;
  }
  // The sizes these two files have when nothing is stored.
  EXPECT_EQ(size_of("hnsw.vectors"), 16u);
  EXPECT_EQ(size_of("id_mappings.bin"), 24u);
}

TEST_F(UpsertSearch, SearchLimitsAndQueryChecks) {
  auto collection = create(8);
  const auto points = chunk_points(5, 8, 8);
  ASSERT_TRUE(collection.upsert(points));
  // A limit above the point count returns every point, 5 here.
  EXPECT_EQ(collection.search(points[0].vector, 50)->size(), 5u);
  // A limit of 0 succeeds with no hits rather than failing.
  EXPECT_TRUE(collection.search(points[0].vector, 0)->empty());
  auto wrong = collection.search(std::vector<float>(7, 0.5f), 3);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "[CORVA-004] Vector dimension mismatch: expected 8, got 7");
}

TEST_F(UpsertSearch, SearchOnAReopenedCollectionWithoutMarkerIsEmpty) {
  auto collection = create(8);
  const auto points = chunk_points(5, 8, 9);
  ASSERT_TRUE(collection.upsert(points));
  // Flushed, but no hnsw.bin is written before the reopen.
  ASSERT_TRUE(collection.flush());
  collection = reopen();
  auto hits = collection.search(points[0].vector, 5);
  ASSERT_TRUE(hits);
  // The search succeeds but finds none of the five stored and flushed points.
  EXPECT_TRUE(hits->empty());
}

TEST_F(UpsertSearch, MetadataOnlyCollectionsKeepPayloadsAndRefuseVectors) {
  // The collection is made by writing its config.json by hand, with dimension 0 and metadata_only
  // set. reopen() then loads it like any other collection.
  fs::create_directories(dir());
  write_text(dir() / "config.json",
             R"({"name":"c","dimension":0,"metric":"Cosine","point_count":0,"metadata_only":true})");
  auto collection = reopen();

  // Any point that carries a vector is refused outright.
  auto with_vector = collection.upsert({Point{1, {0.5f}, nlohmann::json{{"a", "b"}}}});
  ASSERT_FALSE(with_vector);
  EXPECT_EQ(with_vector.error().message(), "[CORVA-014] Vector not allowed on metadata-only collection 'c'");
  // Search is refused even with an empty query.
  auto search = collection.search({}, 3);
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error().message(),
            "[CORVA-015] Vector search not supported on metadata-only collection 'c'. Use query() instead.");

  ASSERT_TRUE(collection.upsert({Point{1, {}, nlohmann::json{{"text", "first words"}}},
                                 Point{2, {}, nlohmann::json{{"text", "second words"}}},
                                 Point{3, {}, nlohmann::json{{"text", "third words"}}}}));
  // The payload-less point deletes id 2, which drops the count to 2 and removes it from the text
  // index.
  ASSERT_TRUE(collection.upsert({Point{2, {}, std::nullopt}}));
  EXPECT_EQ(collection.config().point_count, 2u);
  EXPECT_EQ(collection.text_index().document_count(), 2u);
  // Only ids 1 and 3 remain under "words".
  EXPECT_EQ(collection.text_index().postings("words")->documents, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(collection.index().size(), 0u);
  EXPECT_FALSE(fs::exists(dir() / "hnsw.graph"));  // payloads only: the index is not saved
}

}  // namespace
}  // namespace corvane_core
