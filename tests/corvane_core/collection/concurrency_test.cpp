// Readers running while writers change a collection or the database. Meant to be run
// under ThreadSanitizer as well (`make test-engine-tsan`).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corvane_core/collection/fixtures.h"
#include "corvane_core/database.h"
#include "support/temp_dir.h"

namespace corvane_core {
namespace {

using testing::chunk_points;

// Four searchers query while the writer upserts 2000 points of dimension 32 in 10 batches of 200.
// Every hit must carry an id below 2000 and equal the point built for that id, so a half-written
// point counts as bad.
TEST(Concurrency, SearchesDuringUpsertsSeeOnlyWholePoints) {
  constexpr std::size_t kDim = 32;
  constexpr std::size_t kPoints = 2000;
  constexpr std::size_t kBatch = 200;
  tavrin::testing::TempDir tmp;
  auto db = std::move(*Database::open(tmp.path()));
  ASSERT_TRUE(db->create_collection("c", kDim, DistanceMetric::Cosine));
  const auto points = chunk_points(kPoints, kDim, 11);

  std::atomic<bool> done{false};
  std::atomic<std::size_t> searches{0};
  std::atomic<std::size_t> hits_seen{0};
  std::atomic<std::size_t> bad_hits{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 4; ++t) {
    searchers.emplace_back([&, t] {
      auto collection = *db->get_collection("c");
      // Each searcher starts at its own index t and steps by 7 modulo 2000, so the threads query
      // different vectors.
      std::size_t q = static_cast<std::size_t>(t);
      while (!done.load()) {
        auto hits = collection.search(points[q % kPoints].vector, 10);
        // A failed search counts as bad and is retried without advancing q.
        if (!hits) {
          ++bad_hits;
          continue;
        }
        for (const SearchResult& hit : *hits) {
          if (hit.point.id >= kPoints || !(hit.point == points[hit.point.id])) ++bad_hits;
        }
        hits_seen += hits->size();
        ++searches;
        q += 7;
      }
    });
  }
  auto writer = *db->get_collection("c");
  for (std::size_t start = 0; start < kPoints; start += kBatch) {
    std::vector<Point> batch(points.begin() + static_cast<std::ptrdiff_t>(start),
                             points.begin() + static_cast<std::ptrdiff_t>(start + kBatch));
    ASSERT_TRUE(writer.upsert(std::move(batch)));
  }
  // The readers ran while the collection was being written...
  const std::size_t during = searches.load();
  // At least one search must have finished by the time the last batch returned.
  EXPECT_GT(during, 0u);
  // ...and see the finished collection too.
  const std::size_t after = during + 8;
  while (searches.load() < after) std::this_thread::yield();
  // Readers first finish 8 more searches on the complete collection, and only then are they
  // stopped.
  done = true;
  for (auto& thread : searchers) thread.join();

  EXPECT_EQ(bad_hits.load(), 0u);
  EXPECT_GT(hits_seen.load(), 0u);
  // The point count, the vector index and the text index must each hold all 2000 points.
  EXPECT_EQ(writer.config().point_count, kPoints);
  EXPECT_EQ(writer.index().size(), kPoints);
  EXPECT_EQ(writer.text_index().document_count(), kPoints);
}

// Three readers list and look up names while the main thread creates and deletes c0 to c3. Every
// collection is created with dimension 4, so finding one with any other dimension means a partial
// collection was seen.
TEST(Concurrency, ListingAndLookupsDuringCreatesAndDeletes) {
  tavrin::testing::TempDir tmp;
  auto db = std::move(*Database::open(tmp.path()));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> inconsistent{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        for (const std::string& name : db->list_collections()) {
          // A listed collection may be deleted meanwhile; one that is found must be whole.
          if (auto collection = db->get_collection(name); collection && collection->config().dimension != 4) {
            ++inconsistent;
          }
        }
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    // round % 4 cycles through four names, so rounds 0–3 create, 4–7 delete, and so on, with
    // rounds 16–19 creating again.
    const std::string name = "c" + std::to_string(round % 4);
    if (db->get_collection(name)) {
      ASSERT_TRUE(db->delete_collection(name));
    } else {
      ASSERT_TRUE(db->create_collection(name, 4, DistanceMetric::Cosine));
    }
  }
  done = true;
  for (auto& thread : readers) thread.join();
  EXPECT_EQ(inconsistent.load(), 0u);
}

}  // namespace
}  // namespace corvane_core
