// Reading a collection's state from its files, on collections the real store wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "vector/collection_files.h"
#include "vector/store.h"

namespace tavrin::vector {
namespace {

namespace fs = std::filesystem;

// The site id contains a hyphen, so the collection's name differs from the id; the truncated
// config written below holds the name chunks_a_b.
constexpr std::string_view kSite = "a-b";

// Stages a collection's files one change at a time and reads them back after each change, using
// read_collection_files alone: no store yet, a collection of three points, a removed marker, and a
// truncated config.
TEST(CollectionFiles, FollowTheStoresWritesWithoutOpeningTheEngine) {
  tavrin::testing::TempDir dir;
  tavrin::testing::FakeAppHandle app{dir.path()};
  auto store_path = store_dir(app).value();
  EXPECT_EQ(store_path, dir.path() / "vectors");
  // A handle without a data directory yields no store path, so store_dir fails rather than
  // returning one.
  EXPECT_FALSE(store_dir(tavrin::testing::FakeAppHandle{}));
  // Reading before anything is written succeeds with the default value rather than failing.
  EXPECT_EQ(read_collection_files(store_path, kSite).value(), CollectionFiles{}) << "no store yet";

  auto store = init_store(app, 3, true).value();
  std::vector<ChunkDocument> documents;
  for (std::int32_t i = 0; i < 3; ++i) {
    documents.push_back(ChunkDocument::create(std::string(kSite), 1, i, std::nullopt, "c", "t", "u",
                                              {1.0F, static_cast<float>(i), 0.5F}));
  }
  ASSERT_TRUE(store.add_chunks(kSite, documents));
  // After three points the read gives {true, 3, true}. Removing hnsw.bin below changes only the
  // third field, so that field follows the marker file.
  EXPECT_EQ(read_collection_files(store_path, kSite).value(), (CollectionFiles{true, 3, true}));
  // Another site's collection reads as absent, even while this site's collection exists.
  EXPECT_EQ(read_collection_files(store_path, "other").value(), CollectionFiles{});

  auto collection = store_path / VectorStore::collection_name(kSite);
  fs::remove(collection / "hnsw.bin");
  EXPECT_EQ(read_collection_files(store_path, kSite).value(), (CollectionFiles{true, 3, false}));

  // Config JSON that is never closed makes the read fail. The error starts with the file's path
  // followed by ": ".
  std::ofstream(collection / "config.json", std::ios::trunc) << "{\"name\": \"chunks_a_b\"";
  auto torn = read_collection_files(store_path, kSite);
  ASSERT_FALSE(torn);
  EXPECT_TRUE(torn.error().starts_with((collection / "config.json").string() + ": ")) << torn.error();
}

}  // namespace
}  // namespace tavrin::vector
