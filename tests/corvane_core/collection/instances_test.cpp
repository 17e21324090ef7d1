// Several engine instances over one database directory, as the application has them:
// every operation opens its own instance, which loads every collection, while another
// may be writing one of them. Meant to be run under ThreadSanitizer as well
// (`make test-engine-tsan`).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "corvane_core/collection/fixtures.h"
#include "corvane_core/database.h"
#include "corvane_core/storage/child_process.h"
#include "corvane_core/storage/log_payload.h"
#include "corvane_core/storage/mmap.h"
#include "corvane_core/storage/test_files.h"
#include "corvane_core/storage/write_lock.h"
#include "support/temp_dir.h"

namespace corvane_core {
namespace {

namespace fs = std::filesystem;
using storage::testing::file_bytes;
using testing::chunk_points;
using testing::write_text;

constexpr char kChangedElsewhere[] =
    "[CORVA-006] Storage error: Collection 'c' was written by another instance since it was opened; open it again";

std::unique_ptr<Database> open_db(const fs::path& path) {
  auto db = Database::open(path);
  EXPECT_TRUE(db) << db.error().message();
  auto loaded = (*db)->load_collections();
  EXPECT_TRUE(loaded) << loaded.error().message();
  return std::move(*db);
}

// Every file of a directory with its bytes.
std::map<std::string, std::vector<std::uint8_t>> contents_of(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = file_bytes(entry.path());
  return files;
}

// Chunk points whose payloads carry about 9 KB of text, each its own.
std::vector<Point> large_payload_points(std::size_t count, std::size_t dimension, std::uint64_t first_id) {
  auto points = chunk_points(count, dimension, 31 + first_id, first_id);
  for (Point& point : points) {
    (*point.payload)["content"] =
        std::string(9000, static_cast<char>('a' + point.id % 26)) + " #" + std::to_string(point.id);
  }
  return points;
}

// Every payload of `points` reads back as written from the collection's payload log.
void expect_payloads(const fs::path& collection, const std::vector<Point>& points) {
  auto log = storage::LogPayloadStorage::open_existing(collection);
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ((*log)->ids().size(), points.size());
  std::size_t wrong = 0;
  for (const Point& point : points) {
    auto payload = (*log)->retrieve(point.id);
    if (!payload || !*payload || **payload != *point.payload) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "of " << points.size() << " payloads";
}

TEST(Instances, ReopeningWhileAnotherInstanceWritesLosesNothing) {
  constexpr std::size_t kDim = 8;
  constexpr std::size_t kBatch = 20;
  constexpr std::size_t kMaxPoints = 3000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  tavrin::testing::TempDir tmp;
  auto writer_db = std::move(*Database::open(tmp.path()));
  ASSERT_TRUE(writer_db->create_collection("c", kDim, DistanceMetric::Cosine));
  auto writer = *writer_db->get_collection("c");

  std::atomic<bool> writing{true};
  std::atomic<std::size_t> reopens{0};
  std::atomic<std::size_t> not_loaded{0};
  std::thread reopener([&] {
    while (writing.load()) {
      auto db = Database::open(tmp.path());
      if (!db || !(*db)->load_collections() || !(*db)->get_collection("c")) ++not_loaded;
      ++reopens;
    }
  });

  std::vector<Point> written;
  while (written.size() < kMaxPoints && (written.size() < kBatch || std::chrono::steady_clock::now() < deadline)) {
    auto batch = large_payload_points(kBatch, kDim, written.size());
    auto upserted = writer.upsert(batch);
    ASSERT_TRUE(upserted) << upserted.error().message();
    auto flushed = writer.flush();
    ASSERT_TRUE(flushed) << flushed.error().message();
    written.insert(written.end(), batch.begin(), batch.end());
  }
  writing = false;
  reopener.join();

  EXPECT_GT(reopens.load(), 0u);
  EXPECT_EQ(not_loaded.load(), 0u) << "of " << reopens.load() << " reopens";
  expect_payloads(tmp / "c", written);
  auto db = std::move(*Database::open(tmp.path()));
  ASSERT_TRUE(db->load_collections());
  auto reopened = db->get_collection("c");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->config().point_count, written.size());
}

// A crash leaves records torn at the end of both logs. Opening the collection, searching
// it and dropping the instance change no byte; the next writer cuts the torn records off.
TEST(Instances, OpeningNeverWritesAndTheNextWriterCutsTornRecords) {
  constexpr std::size_t kDim = 8;
  tavrin::testing::TempDir tmp;
  const auto points = chunk_points(40, kDim, 3);
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", kDim, DistanceMetric::Cosine));
    ASSERT_TRUE(db->get_collection("c")->upsert(points));
    ASSERT_TRUE(db->get_collection("c")->flush());
  }
  write_text(tmp / "c/hnsw.bin", "marker");
  const auto payload_log = fs::file_size(tmp / "c/payloads.log");
  const auto vector_log = fs::file_size(tmp / "c/vectors.wal");
  {
    std::ofstream(tmp / "c/payloads.log", std::ios::app | std::ios::binary) << std::string("\x01\x07\0\0", 4);
    std::ofstream(tmp / "c/vectors.wal", std::ios::app | std::ios::binary) << std::string("\x01\x07\0\0\0\0", 6);
  }
  const auto before = contents_of(tmp / "c");

  auto db = open_db(tmp.path());
  auto collection = db->get_collection("c");
  ASSERT_TRUE(collection);
  auto hits = collection->search(points[5].vector, 3);
  ASSERT_TRUE(hits);
  ASSERT_FALSE(hits->empty());
  EXPECT_EQ(hits->front().point, points[5]);
  EXPECT_EQ(collection->text_index().document_count(), points.size());
  open_db(tmp.path());  // a second instance, dropped at once
  EXPECT_EQ(contents_of(tmp / "c"), before);

  ASSERT_TRUE(collection->upsert(chunk_points(1, kDim, 4, 100)));
  EXPECT_EQ(fs::file_size(tmp / "c/vectors.wal"), vector_log + 13 + 4 * kDim);
  EXPECT_GT(fs::file_size(tmp / "c/payloads.log"), payload_log + 13);
  expect_payloads(tmp / "c", [&] {
    auto all = points;
    all.push_back(chunk_points(1, kDim, 4, 100)[0]);
    return all;
  }());
}

// An instance whose view of the collection is older than the files (another instance
// wrote since it opened it, or deleted and made it again, or was writing while it read)
// refuses to write; a fresh instance writes.
TEST(Instances, AnInstanceWithAnOutOfDateViewRefusesToWrite) {
  constexpr std::size_t kDim = 8;
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", kDim, DistanceMetric::Cosine));
  }
  auto stale = open_db(tmp.path());
  {
    auto writer = open_db(tmp.path());
    ASSERT_TRUE(writer->get_collection("c")->upsert(chunk_points(10, kDim, 1)));
  }
  const auto written = contents_of(tmp / "c");
  auto collection = *stale->get_collection("c");
  for (const auto& refused : {collection.upsert(chunk_points(3, kDim, 2, 50)), collection.flush(),
                              collection.save_config()}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kChangedElsewhere);
  }
  EXPECT_EQ(contents_of(tmp / "c"), written);
  ASSERT_TRUE(open_db(tmp.path())->get_collection("c")->upsert(chunk_points(3, kDim, 2, 50)));

  // Deleted by another instance: gone; made again there: written by another instance.
  auto deleted = open_db(tmp.path());
  ASSERT_TRUE(open_db(tmp.path())->delete_collection("c"));
  auto gone = deleted->get_collection("c")->upsert(chunk_points(1, kDim, 3));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "[CORVA-006] Storage error: Collection 'c' no longer exists on disk");
  EXPECT_FALSE(fs::exists(tmp / "c"));
  ASSERT_TRUE(open_db(tmp.path())->create_collection("c", kDim, DistanceMetric::Cosine));
  auto remade = deleted->get_collection("c")->flush();
  ASSERT_FALSE(remade);
  EXPECT_EQ(remade.error().message(), kChangedElsewhere);

  // Opened while another instance held the write lock: it may have read half of a write.
  std::unique_ptr<Database> opened_during;
  {
    auto lock = storage::WriteLock::acquire(tmp / "c");
    ASSERT_TRUE(lock);
    opened_during = open_db(tmp.path());  // reading never waits for the lock
    ASSERT_TRUE(opened_during->get_collection("c"));
  }
  auto torn_view = opened_during->get_collection("c")->upsert({});
  ASSERT_FALSE(torn_view);
  EXPECT_EQ(torn_view.error().message(), kChangedElsewhere);
  ASSERT_TRUE(open_db(tmp.path())->get_collection("c")->upsert({}));
}

// The issue's case: dimension 1536, where one vector log record is smaller than the log's
// buffer. The append that fails stops the upsert at its point: the points before it in the
// batch are written and indexed, that point and the later ones are not.
TEST(Instances, AFailedLogAppendStopsTheUpsertBeforeItsPointIsIndexed) {
  constexpr std::size_t kDim = 1536;
  constexpr std::uint64_t kRecord = 13 + 4 * kDim;
  tavrin::testing::TempDir tmp;
  auto end = storage::testing::run_in_child([&] {
    auto db = open_db(tmp.path());
    if (!db->create_collection("c", kDim, DistanceMetric::Cosine)) return 1;
    auto collection = *db->get_collection("c");
    const auto points = chunk_points(6, kDim, 9);
    if (!collection.upsert({points.begin(), points.begin() + 3})) return 2;
    // Room for one more vector record and half of the next.
    storage::testing::fail_past_file_size(4 * kRecord + kRecord / 2);
    auto failed = collection.upsert({points.begin() + 3, points.end()});
    if (failed || failed.error().message() != "[CORVA-011] IO error: File too large") return 3;
    if (collection.index().size() != 4 || collection.text_index().document_count() != 4) return 4;
    if (collection.config().point_count != 3) return 5;
    auto hits = collection.search(points[4].vector, 10);
    if (!hits || hits->size() != 4) return 6;
    for (const auto& hit : *hits) {
      if (hit.point.id > 3) return 7;
    }
    return 0;
  });
  EXPECT_FALSE(end.killed) << end.describe();
  EXPECT_EQ(end.exit_code, 0) << end.describe();
}

// Two processes add batches to one collection at the same time, each batch through an
// instance of its own (as the application opens one per operation). A batch refused
// because the other process wrote first is tried again with a new instance. In the end
// every point of both is there, with its vector, its payload and its place in the index.
TEST(Instances, TwoProcessesAppendingToOneCollectionAreSerialised) {
  constexpr std::size_t kDim = 8;
  constexpr std::size_t kRounds = 8;
  constexpr std::size_t kBatch = 10;
  constexpr std::uint64_t kChildIds = 1'000'000;
  tavrin::testing::TempDir tmp;
  {
    auto db = open_db(tmp.path());
    ASSERT_TRUE(db->create_collection("c", kDim, DistanceMetric::Cosine));
    ASSERT_TRUE(db->get_collection("c")->upsert({}));  // saves the (empty) index
  }
  write_text(tmp / "c/hnsw.bin", "marker");  // every instance loads the index and adds to it

  auto add_batches = [&](std::uint64_t first_id) -> int {
    for (std::size_t round = 0; round < kRounds; ++round) {
      const auto batch = large_payload_points(kBatch, kDim, first_id + round * kBatch);
      for (int attempt = 0;; ++attempt) {
        if (attempt == 10'000) return 10;
        auto db = Database::open(tmp.path());
        if (!db || !(*db)->load_collections()) return 11;
        auto collection = (*db)->get_collection("c");
        if (!collection) continue;  // read while the other wrote its index files
        auto upserted = collection->upsert(batch);
        auto done = upserted ? collection->flush() : upserted;
        if (done) break;
        if (done.error().kind() != error::ErrorKind::Storage) return 12;
      }
    }
    return 0;
  };
  const pid_t child = storage::testing::start_child([&] { return add_batches(kChildIds); });
  ASSERT_GT(child, 0);
  const int parent = add_batches(0);
  const auto end = storage::testing::wait_for_child(child);
  ASSERT_EQ(parent, 0);
  ASSERT_FALSE(end.killed) << end.describe();
  ASSERT_EQ(end.exit_code, 0) << end.describe();

  std::vector<Point> all;
  for (std::uint64_t first : {std::uint64_t{0}, kChildIds}) {
    for (std::size_t round = 0; round < kRounds; ++round) {
      auto batch = large_payload_points(kBatch, kDim, first + round * kBatch);
      all.insert(all.end(), batch.begin(), batch.end());
    }
  }
  expect_payloads(tmp / "c", all);
  auto vectors = storage::MmapStorage::open_existing(tmp / "c", kDim);
  ASSERT_TRUE(vectors);
  EXPECT_EQ((*vectors)->len(), all.size());
  std::size_t wrong = 0;
  for (const Point& point : all) {
    auto vector = (*vectors)->retrieve(point.id);
    if (!vector || !*vector || **vector != point.vector) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  auto db = open_db(tmp.path());
  auto collection = db->get_collection("c");
  ASSERT_TRUE(collection);
  EXPECT_EQ(collection->config().point_count, all.size());
  EXPECT_EQ(collection->index().size(), all.size());
}

}  // namespace
}  // namespace corvane_core
