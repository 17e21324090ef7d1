// The vector store on the real engine in a temporary data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvane_core/database.h"
#include "storage/db/database.h"
#include "support/embedding_dimensions.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vector/store.h"

namespace tavrin::vector {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::FakeAppHandle;
using tavrin::testing::LogCapture;
using tavrin::testing::TempDir;

// Every vector in this file has four entries, except where a test checks a mismatch on purpose.
constexpr std::size_t kDimension = 4;
const std::string kSite = "3f6c2a8e-1b4d-4c9a-9e7f-0a1b2c3d4e5f";
// The collection name is "chunks_" followed by the site id with every hyphen replaced by an
// underscore, as the naming test below checks.
const std::string kCollection = "chunks_3f6c2a8e_1b4d_4c9a_9e7f_0a1b2c3d4e5f";

// Builds a chunk for kSite whose content, title and url are all derived from the post id. A hit's
// post can therefore be checked from any of these fields.
ChunkDocument document(std::int64_t post_id, std::int32_t index, std::vector<float> embedding,
                       std::optional<std::string> heading = std::nullopt) {
  return ChunkDocument::create(kSite, post_id, index, std::move(heading), "content of " + std::to_string(post_id),
                               "Post " + std::to_string(post_id), "https://x/" + std::to_string(post_id) + "/",
                               std::move(embedding));
}

// Reads the whole file in binary mode. A missing file gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own temporary data directory, and the store lives in its "vectors"
// subdirectory.
class VectorStoreTest : public ::testing::Test {
 protected:
  // A failed open is recorded as a test failure with the error's message before value() is taken.
  VectorStore open(bool create = true) {
    auto store = init_store(app_, kDimension, create);
    EXPECT_TRUE(store) << (store ? "" : store.error().message());
    return std::move(store).value();
  }

  fs::path collection_dir() const { return dir_.path() / "vectors" / kCollection; }

  TempDir dir_;
  // Declared after dir_, so dir_ is constructed first and its path exists when the handle is built
  // from it.
  FakeAppHandle app_{dir_.path()};
};

TEST(VectorStoreName, CollectionNameReplacesEveryHyphen) {
  EXPECT_EQ(VectorStore::collection_name("a-b"), "chunks_a_b");
  EXPECT_EQ(VectorStore::collection_name("abc"), "chunks_abc");
  EXPECT_EQ(VectorStore::collection_name(kSite), kCollection);
}

// With creation off, a fresh directory fails with the user-facing text and no vectors directory is
// made. An open with creation on then makes the directory and logs zero collections, after which
// an open without creation succeeds.
TEST_F(VectorStoreTest, OpeningWithoutCreationOnAFreshInstallFailsAndCreatesNothing) {
  auto store = init_store(app_, kDimension, false);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(),
            "Vector store error: Vector store not initialized. Please process and embed content first.");
  EXPECT_FALSE(fs::exists(dir_.path() / "vectors"));

  LogCapture logs;
  open(true);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "vectors"));
  EXPECT_TRUE(logs.contains("Opening Corvane at path: " + (dir_.path() / "vectors").string()));
  EXPECT_TRUE(logs.contains("Corvane opened with 0 collections: []"));
  open(false);
}

// Covers two failures: a handle without a data directory, and a plain file sitting at the vectors
// path so the directory cannot be made.
TEST_F(VectorStoreTest, OpeningFailsWithoutADataDirectoryOrWhenTheDirectoryCannotBeMade) {
  FakeAppHandle homeless;
  auto store = init_store(homeless, kDimension, true);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().message().starts_with("Vector store error: No app data dir: ")) << store.error().message();

  std::ofstream(dir_.path() / "vectors") << "a file where the directory belongs";
  store = init_store(app_, kDimension, true);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().message().starts_with("Vector store error: Failed to create dir: "))
      << store.error().message();
}

// A query near the first vector returns all three chunks, best first, with every payload field
// restored. The embedding is not returned.
TEST_F(VectorStoreTest, AddedChunksAreFoundBySearchBestFirstWithTheirPayload) {
  auto store = open();
  LogCapture logs;
  ASSERT_TRUE(store.add_chunks(kSite, {document(11, 0, {1, 0, 0, 0}, "Apples"), document(12, 0, {0, 1, 0, 0}),
                                       document(13, 1, {0, 0, 1, 0})}));
  EXPECT_TRUE(logs.contains("Created hnsw.bin marker for collection " + kCollection));

  auto hits = store.search_chunks(kSite, {0.9f, 0.1f, 0, 0}, 10, {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 3u);
  const auto& best = hits->front();
  EXPECT_EQ(best.post_id, 11);
  EXPECT_EQ(best.id, kSite + "_11_0");
  EXPECT_EQ(best.site_id, kSite);
  EXPECT_EQ(best.heading, "Apples");
  EXPECT_EQ(best.content, "content of 11");
  EXPECT_EQ(best.post_title, "Post 11");
  EXPECT_EQ(best.post_url, "https://x/11/");
  EXPECT_TRUE(best.embedding.empty());
  EXPECT_GT(best.similarity, (*hits)[1].similarity);
  EXPECT_EQ(best.similarity, 1.0f - best.distance);
  EXPECT_EQ((*hits)[2].chunk_index, 1);

  // Points are numbered by list position; payload keys are stored in ascending order.
  auto engine = corvane_core::Database::open(dir_.path() / "vectors").value();
  ASSERT_TRUE(engine->load_collections());
  auto raw = engine->get_collection(kCollection)->search(std::vector<float>{0, 1, 0, 0}, 3).value();
  ASSERT_FALSE(raw.empty());
  // The second document in the list became point 1, so point numbering starts at 0.
  EXPECT_EQ(raw[0].point.id, 1u);
  EXPECT_EQ(json::dump(*raw[0].point.payload),
            R"({"chunk_index":0,"content":"content of 12","heading":null,"id":")" + kSite +
                R"(_12_0","post_id":12,"post_title":"Post 12","post_url":"https://x/12/","site_id":")" + kSite +
                R"("})");
  // The collection was created with the dimension the store was opened with.
  EXPECT_EQ(engine->get_collection(kCollection)->config().dimension, kDimension);
}

// An empty list succeeds without creating the collection directory.
TEST_F(VectorStoreTest, AnEmptyListCreatesNoCollection) {
  auto store = open();
  ASSERT_TRUE(store.add_chunks(kSite, {}));
  EXPECT_FALSE(fs::exists(collection_dir()));
}

// The first add writes hnsw.bin containing "marker". The file is then overwritten so that a later
// add can show it leaves an existing marker alone.
TEST_F(VectorStoreTest, TheMarkerIsWrittenOnceAndLetsAReopenedStoreSearch) {
  {
    auto store = open();
    ASSERT_TRUE(store.add_chunks(kSite, {document(1, 0, {1, 0, 0, 0}), document(2, 0, {0, 1, 0, 0})}));
  }
  EXPECT_EQ(read_file(collection_dir() / "hnsw.bin"), "marker");
  std::ofstream(collection_dir() / "hnsw.bin", std::ios::trunc) << "kept";
  {
    auto store = open(false);
    auto hits = store.search_chunks(kSite, {0, 1, 0, 0}, 5, {});
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_FALSE(hits->empty());
    EXPECT_EQ(hits->front().post_id, 2);
    ASSERT_TRUE(store.add_chunks(kSite, {document(3, 0, {0, 0, 1, 0})}));
  }
  EXPECT_EQ(read_file(collection_dir() / "hnsw.bin"), "kept") << "an existing marker is not rewritten";

  // Without the marker a reopened collection starts with an empty index.
  fs::remove(collection_dir() / "hnsw.bin");
  auto store = open(false);
  auto hits = store.search_chunks(kSite, {0, 1, 0, 0}, 5, {});
  ASSERT_TRUE(hits) << hits.error();
  // A reopened collection without a marker still answers searches, just with no hits.
  EXPECT_TRUE(hits->empty());
}

// ensure_site_table creates the collection directory first, so a dangling symlink can stand where
// the marker goes.
TEST_F(VectorStoreTest, AMarkerThatCannotBeWrittenFailsTheAddButKeepsThePoints) {
  auto store = open();
  ASSERT_TRUE(store.ensure_site_table(kSite));
  // A marker path that leads nowhere: the write cannot create the file.
  fs::create_symlink(dir_.path() / "missing" / "target", collection_dir() / "hnsw.bin");

  auto added = store.add_chunks(kSite, {document(1, 0, {1, 0, 0, 0})});
  ASSERT_FALSE(added);
  // The points are written before the marker. The add therefore reports failure, yet a search
  // still finds the chunk.
  EXPECT_EQ(added.error(), "Failed to create hnsw.bin marker: No such file or directory");
  auto hits = store.search_chunks(kSite, {1, 0, 0, 0}, 5, {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().post_id, 1);
}

// The second document has three entries. The add fails on it, and neither the valid first document
// nor the marker is written.
TEST_F(VectorStoreTest, AVectorOfTheWrongLengthWritesNothing) {
  auto store = open();
  auto added = store.add_chunks(kSite, {document(1, 0, {1, 0, 0, 0}), document(2, 0, {1, 0, 0})});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "[CORVA-004] Vector dimension mismatch: expected 4, got 3");
  EXPECT_FALSE(fs::exists(collection_dir() / "hnsw.bin"));
  EXPECT_TRUE(store.search_chunks(kSite, {1, 0, 0, 0}, 5, {}).value().empty());

  // Queries are checked against the same dimension as the stored points.
  auto query = store.search_chunks(kSite, {1, 0}, 5, {});
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error(), "[CORVA-004] Vector dimension mismatch: expected 4, got 2");
}

// The collection was created at dimension 4. A store opened for 8 keeps the existing collection's
// dimension, so vectors with 8 entries are refused with "expected 4".
TEST_F(VectorStoreTest, AnExistingCollectionKeepsItsDimension) {
  ASSERT_TRUE(open().add_chunks(kSite, {document(1, 0, {1, 0, 0, 0})}));
  auto wider = init_store(app_, 8, false).value();
  ASSERT_TRUE(wider.ensure_site_table(kSite));
  auto added = wider.add_chunks(kSite, {document(2, 0, std::vector<float>(8, 0.5f))});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "[CORVA-004] Vector dimension mismatch: expected 4, got 8");
}

TEST_F(VectorStoreTest, SearchLeavesOutExcludedPostsWithoutSearchingAgain) {
  auto store = open();
  std::vector<ChunkDocument> documents;
  // Post 5 gets 25 chunks near the first axis, and post 6 gets five chunks near the third axis.
  for (int i = 0; i < 25; ++i) documents.push_back(document(5, i, {1, 0.01f * static_cast<float>(i), 0, 0}));
  for (int i = 0; i < 5; ++i) documents.push_back(document(6, i, {0, 0, 1, 0.01f * static_cast<float>(i)}));
  ASSERT_TRUE(store.add_chunks(kSite, documents));

  // The 20 nearest all belong to post 5: no second search fills the list.
  auto none = store.search_chunks(kSite, {1, 0, 0, 0}, 10, {5});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  // For a query near post 6, enough of its chunks fall among the nearest points for the limit of 3
  // to be met once post 5 is left out.
  auto some = store.search_chunks(kSite, {0, 0, 1, 0}, 3, {5});
  ASSERT_TRUE(some) << some.error();
  ASSERT_EQ(some->size(), 3u);
  for (const auto& hit : *some) EXPECT_EQ(hit.post_id, 6);

  // Without exclusions, the limit alone caps the 30 points at 4.
  auto limited = store.search_chunks(kSite, {1, 0, 0, 0}, 4, {});
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 4u);

}

TEST_F(VectorStoreTest, AHitWithoutPayloadIsLeftOut) {
  {
    // Points written past the store: one without payload, one with.
    auto engine = corvane_core::Database::open(dir_.path() / "vectors").value();
    ASSERT_TRUE(engine->create_collection(kCollection, kDimension, corvane_core::DistanceMetric::Cosine));
    auto collection = *engine->get_collection(kCollection);
    ASSERT_TRUE(collection.upsert({corvane_core::Point{0, {0, 1, 0, 0}, std::nullopt},
                                   corvane_core::Point{1, {0, 0.9f, 0.1f, 0}, document(9, 0, {}).payload()}}));
    ASSERT_TRUE(collection.flush());
  }
  // Written by hand because these points bypassed the store; without the file the reopened
  // collection would start with an empty index.
  std::ofstream(collection_dir() / "hnsw.bin") << "marker";
  // Point 0 is the nearer of the two but has no payload, so only point 1 comes back.
  auto hits = open(false).search_chunks(kSite, {0, 1, 0, 0}, 5, {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().post_id, 9);
}

// Two identical searches return equal results. A second add then reuses point ids 0 and 1, because
// points are numbered by list position.
TEST_F(VectorStoreTest, ASearchAfterTheStoreRewroteItsPointsReadsTheNewDocuments) {
  auto store = open();
  ASSERT_TRUE(store.add_chunks(kSite, {document(11, 0, {1, 0, 0, 0}), document(12, 0, {0, 1, 0, 0})}));
  auto first = store.search_chunks(kSite, {1, 0, 0, 0}, 10, {});
  ASSERT_TRUE(first) << first.error();
  auto again = store.search_chunks(kSite, {1, 0, 0, 0}, 10, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(first->front().post_id, 11);

  // Point 0 now holds post 21's chunk: the same store must not answer from what it read.
  ASSERT_TRUE(store.add_chunks(kSite, {document(21, 0, {1, 0, 0, 0}), document(12, 0, {0, 1, 0, 0})}));
  // Excluding post 21 leaves only post 12. This shows that point 0's new payload was read rather
  // than the earlier post 11.
  auto rewritten = store.search_chunks(kSite, {1, 0, 0, 0}, 10, {21});
  ASSERT_TRUE(rewritten) << rewritten.error();
  ASSERT_EQ(rewritten->size(), 1u);
  EXPECT_EQ(rewritten->front().post_id, 12);
  auto all = store.search_chunks(kSite, {1, 0, 0, 0}, 10, {});
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->front().post_id, 21);
  EXPECT_EQ(all->front().content, "content of 21");
}

// A site without a collection gives an empty list, not an error.
TEST_F(VectorStoreTest, SearchWithoutACollectionFindsNothing) {
  auto hits = open().search_chunks("never-processed", {1, 0, 0, 0}, 10, {});
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_TRUE(hits->empty());
}

// Deleting one site leaves the other site's collection searchable. Repeating the delete, or
// deleting a site that never had chunks, also succeeds.
TEST_F(VectorStoreTest, DeleteDropsTheCollectionAndItsFilesAndIgnoresAMissingOne) {
  auto store = open();
  ASSERT_TRUE(store.add_chunks(kSite, {document(1, 0, {1, 0, 0, 0})}));
  ASSERT_TRUE(store.add_chunks("other-site", {document(2, 0, {1, 0, 0, 0})}));
  ASSERT_TRUE(store.delete_site_chunks(kSite));
  EXPECT_FALSE(fs::exists(collection_dir()));
  EXPECT_TRUE(store.search_chunks(kSite, {1, 0, 0, 0}, 5, {}).value().empty());
  EXPECT_EQ(store.search_chunks("other-site", {1, 0, 0, 0}, 5, {}).value().size(), 1u);

  EXPECT_TRUE(store.delete_site_chunks(kSite));
  EXPECT_TRUE(store.delete_site_chunks("never-had-one"));

  LogCapture logs;
  open(false);
  // After the reopen the engine lists only the remaining collection.
  EXPECT_TRUE(logs.contains("Corvane opened with 1 collections: [\"chunks_other_site\"]"));
}

// A collection whose files no longer load is not open in any store, yet deleting the
// site's vectors removes it, so that the next rebuild (here for a model of another
// dimension) starts from nothing instead of from its leftovers.
TEST_F(VectorStoreTest, DeleteRemovesACollectionThatFailedToLoad) {
  ASSERT_TRUE(open().add_chunks(kSite, {document(1, 0, {1, 0, 0, 0}), document(2, 0, {0, 1, 0, 0})}));
  // A config holding only "{" makes the collection fail to load on the next open. That open warns
  // on stderr instead of failing.
  std::ofstream(collection_dir() / "config.json", std::ios::trunc) << "{";

  ::testing::internal::CaptureStderr();
  // Opening for 8 dimensions with creation on succeeds despite the broken collection.
  auto store = init_store(app_, 8, true).value();
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("Warning: Failed to load collection:"), std::string::npos) << warnings;
  ASSERT_TRUE(store.delete_site_chunks(kSite));
  EXPECT_FALSE(fs::exists(collection_dir()));

  // After the delete the collection is made anew at dimension 8, and a freshly opened store finds
  // the new chunk.
  ASSERT_TRUE(store.add_chunks(kSite, {document(3, 0, std::vector<float>(8, 0.5f))}));
  auto hits = init_store(app_, 8, false).value().search_chunks(kSite, std::vector<float>(8, 0.5f), 5, {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().post_id, 3);
}

// A site id containing "../" makes the add fail without creating anything beside the data
// directory, while deleting that id still succeeds.
TEST_F(VectorStoreTest, ASiteIdThatIsNoSafeNameWritesNothingOutsideTheStore) {
  auto store = open();
  auto added = store.add_chunks("../escape", {document(1, 0, {1, 0, 0, 0})});
  ASSERT_FALSE(added);
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
    EXPECT_TRUE(store.delete_site_chunks("../escape"));
}

// The dimension comes from the ai_provider and ai_embedding_model settings. Each case clears both
// settings first, so nothing from the previous case carries over.
TEST(DimensionFromProvider, FollowsTheStoredSettings) {
  TempDir dir;
  auto db = storage::db::Database::open(dir / "tavrin.db").value();
  struct Case {
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::size_t dimension;
  };
  // Every known model under its provider's word, then what only the settings add.
  std::vector<Case> cases;
  for (const auto& c : testing::dimension_cases()) {
    cases.push_back({std::string(c.type.word()), std::string(c.model), c.dimension});
  }
  // When only the provider, or nothing, is set: 1536 with no provider or with openai, 768 for
  // ollama and 512 for anthropic. An unknown provider gets 1536, as does a provider word in a
  // different case.
  cases.insert(cases.end(), {
                                {std::nullopt, std::nullopt, 1536},
                                {"openai", std::nullopt, 1536},
                                {"ollama", std::nullopt, 768},
                                {"anthropic", std::nullopt, 512},
                                {"gemini", "text-embedding-3-large", 768},  // Gemini reads no model
                                {"Anthropic", "voyage-3", 1536},            // only the exact word
                                {"mistral", "any", 1536},
                            });
  for (const auto& c : cases) {
    ASSERT_TRUE(db->delete_setting("ai_provider"));
    ASSERT_TRUE(db->delete_setting("ai_embedding_model"));
    if (c.provider) {
      ASSERT_TRUE(db->set_setting("ai_provider", *c.provider));
    }
    if (c.model) {
      ASSERT_TRUE(db->set_setting("ai_embedding_model", *c.model));
    }
    EXPECT_EQ(get_dimension_from_provider(*db), c.dimension)
        << c.provider.value_or("(unset)") << " / " << c.model.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tavrin::vector
