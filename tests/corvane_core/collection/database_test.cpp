/*
 * Exercises Database as a directory of collections. Open creates the root but loads nothing until
 * load_collections runs, create writes a config.json for each collection, and get_collection hands
 * out handles that share one open collection. Most tests open one Database inside a block and a
 * second one over the same directory, so the second sees only what reached disk. The tests pin the
 * exact error codes and messages, the warnings that load_collections prints to stderr for
 * directories it skips, and which names create, delete and drop refuse before any file is touched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "corvane_core/collection/fixtures.h"
#include "corvane_core/database.h"
#include "support/temp_dir.h"

namespace corvane_core {
namespace {

namespace fs = std::filesystem;
using testing::chunk_points;
using testing::read_text;
using testing::write_text;

// Reports a failed open through EXPECT_TRUE and returns the owned Database without loading any
// collection, so each test chooses when load_collections runs.
std::unique_ptr<Database> open_db(const fs::path& path) {
  auto db = Database::open(path);
  EXPECT_TRUE(db) << db.error().message();
  return std::move(*db);
}

// Sorted so that comparisons against literal vectors do not depend on the order list_collections
// returns.
std::vector<std::string> sorted_names(const Database& db) {
  auto names = db.list_collections();
  std::sort(names.begin(), names.end());
  return names;
}

// Sorted file names directly under dir, used to show what load, delete or a refused name left on
// disk.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Captures whatever load_collections writes to stderr while still requiring the load to succeed,
// so tests can check the warnings for skipped directories.
std::string load_with_stderr(Database& db) {
  ::testing::internal::CaptureStderr();
  auto loaded = db.load_collections();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded) << loaded.error().message();
  return err;
}

TEST(Database, OpenCreatesTheNestedPathAndLoadsNothing) {
  tavrin::testing::TempDir tmp;
  // Two missing levels above the root show that open creates the whole path.
  const fs::path root = tmp / "a/b/vectors";
  {
    auto db = open_db(root);
    EXPECT_TRUE(fs::is_directory(root));
    ASSERT_TRUE(db->create_collection("c", 3, DistanceMetric::Cosine));
  }
  // The collection made in the block above is invisible to this Database until load_collections
  // runs.
  auto db = open_db(root);
  EXPECT_TRUE(db->list_collections().empty());
  EXPECT_FALSE(db->get_collection("c"));
  ASSERT_TRUE(db->load_collections());
  EXPECT_EQ(sorted_names(*db), std::vector<std::string>{"c"});
}

TEST(Database, OpenOverAFileIsAnIoError) {
  tavrin::testing::TempDir tmp;
  write_text(tmp / "file", "x");
  // tmp/file is a regular file, so no directory can be made beneath it.
  auto db = Database::open(tmp / "file" / "vectors");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), error::ErrorKind::Io);
  // rfind(prefix, 0) returns 0 only when the message starts with the prefix, so this is a
  // starts-with check.
  EXPECT_EQ(db.error().message().rfind("[CORVA-011] IO error: ", 0), 0u);
}

TEST(Database, CreateWritesConfigJsonAndOpensTheCollection) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection("example", 1536, DistanceMetric::Cosine));
  // Exact bytes: two-space indentation, keys in this order, no trailing newline, and storage_mode
  // and metadata_only written even at their defaults.
  EXPECT_EQ(read_text(tmp / "example/config.json"),
            "{\n  \"name\": \"example\",\n  \"dimension\": 1536,\n  \"metric\": \"Cosine\",\n"
            "  \"point_count\": 0,\n  \"storage_mode\": \"full\",\n  \"metadata_only\": false\n}");
  auto collection = db->get_collection("example");
  ASSERT_TRUE(collection);
  EXPECT_EQ(collection->config().storage_mode, StorageMode::Full);
  EXPECT_EQ(collection->path(), tmp / "example");
}

TEST(Database, CreateOfAnOpenNameFailsAndLeavesTheCollectionAlone) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection_with_options("c", 2, DistanceMetric::Euclidean, StorageMode::Sq8));
  auto before = db->get_collection("c");
  auto again = db->create_collection("c", 5, DistanceMetric::Cosine);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "[CORVA-001] Collection 'c' already exists");
  auto after = db->get_collection("c");
  // The same index() address before and after shows that the failed create kept the existing
  // collection object.
  EXPECT_EQ(&after->index(), &before->index());
  // The config keeps the first call's dimension 2, Euclidean and Sq8, not the 5 and Cosine of the
  // refused call.
  EXPECT_EQ(after->config(), (CollectionConfig{"c", 2, DistanceMetric::Euclidean, 0, StorageMode::Sq8, false}));
  EXPECT_EQ(read_text(tmp / "c/config.json").find("\"dimension\": 2,") != std::string::npos, true);
}

TEST(Database, HandlesShareTheOpenCollection) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection("c", 8, DistanceMetric::Cosine));
  auto first = db->get_collection("c");
  auto second = db->get_collection("c");
  // Three points written through the first handle show up in the second handle's point_count and
  // search results.
  ASSERT_TRUE(first->upsert(chunk_points(3, 8, 1)));
  EXPECT_EQ(second->config().point_count, 3u);
  EXPECT_EQ(second->search(chunk_points(1, 8, 1)[0].vector, 10)->size(), 3u);
}

TEST(Database, LoadSkipsWhatIsNotACollectionAndWarnsAboutBrokenOnes) {
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("good", 4, DistanceMetric::Cosine));
  }
  // A plain file, a directory with no config and a directory with truncated JSON sit beside one
  // real collection.
  write_text(tmp / "notes.txt", "not a collection");
  fs::create_directory(tmp / "empty");
  fs::create_directory(tmp / "broken");
  write_text(tmp / "broken/config.json", "{\"name\": \"broken\"");

  auto db = open_db(tmp.path());
  const std::string err = load_with_stderr(*db);
  EXPECT_EQ(err.rfind("Warning: Failed to load collection: [CORVA-012] Serialization error: ", 0), 0u) << err;
  // Only one warning line: the file and the empty directory are skipped silently, and the
  // truncated config gives a CORVA-012 error.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(sorted_names(*db), std::vector<std::string>{"good"});
  // Loading removes nothing, not even the broken directory.
  EXPECT_EQ(entries_of(tmp.path()), (std::vector<std::string>{"broken", "empty", "good", "notes.txt"}));
}

TEST(Database, LoadingTwiceNeitherDuplicatesNorReopens) {
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("a", 4, DistanceMetric::Cosine));
    ASSERT_TRUE(db->create_collection("b", 4, DistanceMetric::Cosine));
  }
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->load_collections());
  auto a = db->get_collection("a");
  // A second load keeps the collection that is already open (same index address) and lists no name
  // twice.
  ASSERT_TRUE(db->load_collections());
  EXPECT_EQ(sorted_names(*db), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(&db->get_collection("a")->index(), &a->index());
}

TEST(Database, LoadFailsWhenTheRootCannotBeListed) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp / "vectors");
  // The root is removed after open, so listing it during load fails with an Io error.
  fs::remove(tmp / "vectors");
  auto loaded = db->load_collections();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), error::ErrorKind::Io);
}

TEST(Database, ConfigWithoutOptionalKeysOpensAsFullAndNotMetadataOnly) {
  tavrin::testing::TempDir tmp;
  fs::create_directory(tmp / "old");
  // A config with only the four older keys; the missing storage_mode and metadata_only fall back
  // to Full and false without a warning.
  write_text(tmp / "old/config.json", R"({"name":"old","dimension":3,"metric":"DotProduct","point_count":9})");
  auto db = open_db(tmp.path());
  EXPECT_EQ(load_with_stderr(*db), "");
  EXPECT_EQ(db->get_collection("old")->config(),
            (CollectionConfig{"old", 3, DistanceMetric::DotProduct, 9, StorageMode::Full, false}));
}

TEST(Database, DeleteClosesTheCollectionAndRemovesItsDirectory) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection("c", 8, DistanceMetric::Cosine));
  auto handle = db->get_collection("c");
  ASSERT_TRUE(handle->upsert(chunk_points(20, 8, 2)));
  // Deleting removes both the directory and the name, yet the handle taken earlier still answers
  // searches over its 20 points.
  ASSERT_TRUE(db->delete_collection("c"));
  EXPECT_FALSE(fs::exists(tmp / "c"));
  EXPECT_TRUE(db->list_collections().empty());
  EXPECT_FALSE(db->get_collection("c"));
  // An earlier handle keeps working on its open files.
  auto hits = handle->search(chunk_points(1, 8, 2)[0].vector, 5);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 5u);
  EXPECT_TRUE(hits->front().point.payload);
  // A name that is free again can be created anew.
  ASSERT_TRUE(db->create_collection("c", 4, DistanceMetric::Cosine));
}

TEST(Database, DeleteOfANameThatIsNotOpenLeavesItsDirectory) {
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("chunks_x", 4, DistanceMetric::Cosine));
  }
  auto db = open_db(tmp.path());
  // This Database never loaded chunks_x, so delete reports it as not found and its files stay on
  // disk.
  auto deleted = db->delete_collection("chunks_x");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "[CORVA-002] Collection 'chunks_x' not found");
  EXPECT_TRUE(fs::exists(tmp / "chunks_x/config.json"));
}

TEST(Database, DeleteSucceedsWhenTheDirectoryIsAlreadyGone) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection("c", 4, DistanceMetric::Cosine));
  // The directory vanishes outside the Database; delete still succeeds and forgets the name.
  fs::remove_all(tmp / "c");
  EXPECT_TRUE(db->delete_collection("c"));
  EXPECT_TRUE(db->list_collections().empty());
}

TEST(Database, UnsafeNamesAreRefusedBeforeAnyFileIsTouched) {
  tavrin::testing::TempDir tmp;
  const fs::path root = tmp / "vectors";
  auto db = open_db(root);
  write_text(tmp / "keep.txt", "keep");
  // Empty and dot names, both separators and an embedded NUL byte (the explicit length 5 keeps it
  // in the view); create and delete must each refuse every one with InvalidInput inside an Io
  // error.
  for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("/"), std::string_view("../escape"), std::string_view("a/b"),
                                std::string_view("a\\b"), std::string_view("nul\0x", 5)}) {
    auto created = db->create_collection(name, 4, DistanceMetric::Cosine);
    ASSERT_FALSE(created) << name;
    EXPECT_EQ(created.error().kind(), error::ErrorKind::Io);
    EXPECT_EQ(created.error().source()->kind(), io::IoErrorKind::InvalidInput);
    EXPECT_EQ(created.error().message().rfind("[CORVA-011] IO error: Invalid collection name '", 0), 0u);
    auto deleted = db->delete_collection(name);
    ASSERT_FALSE(deleted) << name;
    EXPECT_EQ(deleted.error().source()->kind(), io::IoErrorKind::InvalidInput);
  }
  // Nothing was made under root, and the parent still holds only keep.txt and vectors.
  EXPECT_TRUE(entries_of(root).empty());
  EXPECT_EQ(entries_of(tmp.path()), (std::vector<std::string>{"keep.txt", "vectors"}));
  EXPECT_TRUE(db->list_collections().empty());
}

TEST(Database, ADirectoryWhoseNameCouldNotBeDeletedIsNotLoaded) {
  tavrin::testing::TempDir tmp;
  // Collection::create_with_options makes a directory whose name contains a backslash; load
  // applies the same name check as create, warns, and skips it.
  ASSERT_TRUE(Collection::create_with_options(tmp / "a\\b", 4, DistanceMetric::Cosine, StorageMode::Full));
  auto db = open_db(tmp.path());
  EXPECT_EQ(load_with_stderr(*db),
            "Warning: Failed to load collection: [CORVA-011] IO error: Invalid collection name 'a\\b': it must be "
            "a single path component\n");
  EXPECT_TRUE(db->list_collections().empty());
}

TEST(Database, ANonUtf8DirectoryLoadsAsUnknownAndDeletesItsOwnDirectory) {
  tavrin::testing::TempDir tmp;
  // A directory name that is not valid UTF-8.
  const std::string raw = "caf\xe9";
  ASSERT_TRUE(Collection::create_with_options(tmp / raw, 4, DistanceMetric::Cosine, StorageMode::Full));
  fs::create_directory(tmp / "unknown");  // not a collection: must survive
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->load_collections());
  // The non-UTF-8 collection is listed as unknown, while the real directory named unknown has no
  // config and is not loaded.
  EXPECT_EQ(sorted_names(*db), std::vector<std::string>{"unknown"});
  EXPECT_EQ(db->get_collection("unknown")->config().name, "unknown");
  // Deleting unknown removes the directory the collection came from, not the unrelated one of that
  // name.
  ASSERT_TRUE(db->delete_collection("unknown"));
  EXPECT_FALSE(fs::exists(tmp / raw));
  EXPECT_TRUE(fs::is_directory(tmp / "unknown"));
}

TEST(Database, CreateOverLeftoverFilesReusesTheStoresWithAnEmptyIndex) {
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", 8, DistanceMetric::Cosine));
    ASSERT_TRUE(db->get_collection("c")->upsert(chunk_points(5, 8, 3)));
    ASSERT_TRUE(db->get_collection("c")->flush());
  }
  write_text(tmp / "c/config.json", "garbage");  // the collection no longer loads
  auto db = open_db(tmp.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(db->load_collections());
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  // Creating over files that no longer load rewrites config.json with point_count 0 and starts an
  // empty index, while the earlier stores stay.
  ASSERT_TRUE(db->create_collection("c", 8, DistanceMetric::Cosine));
  EXPECT_NE(read_text(tmp / "c/config.json").find("\"point_count\": 0,"), std::string::npos);
  auto collection = db->get_collection("c");
  EXPECT_EQ(collection->index().size(), 0u);
  // first_id 100 keeps the new id apart from leftover ids 0 to 4.
  ASSERT_TRUE(collection->upsert(chunk_points(1, 8, 4, 100)));
  EXPECT_EQ(collection->config().point_count, 6u);  // five leftover ids and the new one
}

// Slots of another length would be read back as this collection's vectors: nothing is
// created over them, until the leftovers are dropped.
TEST(Database, CreateOverLeftoverVectorsOfAnotherDimensionIsRefused) {
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", 8, DistanceMetric::Cosine));
    ASSERT_TRUE(db->get_collection("c")->upsert(chunk_points(5, 8, 3)));
  }
  write_text(tmp / "c/config.json", "garbage");  // the collection no longer loads
  // Recorded so the refused create can be shown to leave the log untouched.
  const auto wal = fs::file_size(tmp / "c/vectors.wal");
  auto db = open_db(tmp.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(db->load_collections());
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  // Dimension 4 against leftovers of dimension 8 gives CORVA-006, lists nothing and rewrites no
  // file.
  auto refused = db->create_collection("c", 4, DistanceMetric::Cosine);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "[CORVA-006] Storage error: Collection 'c' has leftover vectors of dimension 8, not 4; delete it first");
  EXPECT_TRUE(db->list_collections().empty());
  EXPECT_EQ(read_text(tmp / "c/config.json"), "garbage");
  EXPECT_EQ(fs::file_size(tmp / "c/vectors.wal"), wal);

  // drop_collection removes the directory even though no collection is open under that name, so
  // dimension 4 can then be created.
  ASSERT_TRUE(db->drop_collection("c"));
  EXPECT_FALSE(fs::exists(tmp / "c"));
  ASSERT_TRUE(db->create_collection("c", 4, DistanceMetric::Cosine));
  auto collection = db->get_collection("c");
  ASSERT_TRUE(collection->upsert(chunk_points(2, 4, 5)));
  EXPECT_EQ(collection->config().point_count, 2u);
}

// Drop removes an open collection, one never loaded, and a directory holding only a stray file; a
// name with no directory still succeeds.
TEST(Database, DropRemovesTheDirectoryWhetherOrNotItIsOpen) {
  tavrin::testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db->create_collection("open", 4, DistanceMetric::Cosine));
  ASSERT_TRUE(Collection::create_with_options(tmp / "unloaded", 4, DistanceMetric::Cosine, StorageMode::Full));
  fs::create_directory(tmp / "stray");
  write_text(tmp / "stray/vectors.wal", "left behind");
  for (const char* name : {"open", "unloaded", "stray", "nothing"}) {
    EXPECT_TRUE(db->drop_collection(name)) << name;
    EXPECT_FALSE(fs::exists(tmp / name)) << name;
  }
  EXPECT_TRUE(db->list_collections().empty());
  EXPECT_TRUE(entries_of(tmp.path()).empty());
  // Drop applies the same name check as create and delete.
  auto unsafe = db->drop_collection("..");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().source()->kind(), io::IoErrorKind::InvalidInput);
}

TEST(Database, TheSavedIndexIsLoadedOnlyWhenTheMarkerExists) {
  tavrin::testing::TempDir tmp;
  const auto points = chunk_points(300, 16, 5);
  std::vector<std::pair<std::uint64_t, float>> before;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", 16, DistanceMetric::Cosine));
    auto collection = db->get_collection("c");
    ASSERT_TRUE(collection->upsert(points));
    ASSERT_TRUE(collection->flush());
    const auto hits = collection->search(points[7].vector, 10);
    // Ids and scores of the top ten hits, kept to compare with the reloaded index.
    for (const auto& hit : *hits) before.emplace_back(hit.point.id, hit.score);
  }
  EXPECT_FALSE(fs::exists(tmp / "c/hnsw.bin"));  // the engine never writes the marker
  EXPECT_TRUE(fs::exists(tmp / "c/hnsw.graph"));
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->load_collections());
    auto collection = db->get_collection("c");
    EXPECT_EQ(collection->config().point_count, 300u);
    // Without hnsw.bin, point_count still reads 300 from config, but the index starts empty and
    // search finds nothing.
    EXPECT_TRUE(collection->search(points[7].vector, 10)->empty());
  }
  write_text(tmp / "c/hnsw.bin", "marker");
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->load_collections());
    std::vector<std::pair<std::uint64_t, float>> after;
    const auto hits = db->get_collection("c")->search(points[7].vector, 10);
    for (const auto& hit : *hits) after.emplace_back(hit.point.id, hit.score);
    // With the marker present, the saved graph is loaded and gives the same ids and scores as
    // before.
    EXPECT_EQ(after, before);
  }
  // Behind the marker, index files that cannot be loaded make the collection fail to load.
  fs::resize_file(tmp / "c/hnsw.graph", 20);
  auto db = open_db(tmp.path());
  const std::string err = load_with_stderr(*db);
  EXPECT_EQ(err, "Warning: Failed to load collection: [CORVA-011] IO error: failed to fill whole buffer\n");
  EXPECT_TRUE(db->list_collections().empty());
}

}  // namespace
}  // namespace corvane_core
