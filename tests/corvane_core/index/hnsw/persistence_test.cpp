// Saving and loading the index files: exact bytes of small cases, round trips, and
// damaged or hostile files, which must fail with an error and never touch memory out of
// bounds (run these under AddressSanitizer: `make test-engine-asan`).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane_core/index/hnsw/index.h"
#include "corvane_core/io/codec.h"
#include "corvane_core/io/file.h"
#include "graph_digest.h"
#include "support/temp_dir.h"
#include "support/vector_data.h"

namespace corvane_core::hnsw {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::clustered_vectors;
using tavrin::testing::SeededRandom;
using tavrin::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const char* const kFiles[] = {"hnsw.vectors", "hnsw.graph", "id_mappings.bin"};

Bytes read_bytes(const fs::path& path) { return *io::read_file(path); }

// Rewrites the file in place. (Truncating a file to zero and writing it again makes some
// file systems flush it to disk on close, which would make these loops crawl.)
void write_bytes(const fs::path& path, const Bytes& bytes) {
  { std::ofstream create(path, std::ios::binary | std::ios::app); }
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  fs::resize_file(path, bytes.size());
}

template <class T>
void patch(const fs::path& path, std::size_t offset, T value) {
  Bytes bytes = read_bytes(path);
  ASSERT_LE(offset + sizeof(T), bytes.size());
  io::store_le(bytes.data() + offset, value);
  write_bytes(path, bytes);
}

std::span<const float> row(const std::vector<float>& data, std::size_t dimension, std::size_t i) {
  return {data.data() + i * dimension, dimension};
}

std::unique_ptr<HnswIndex> filled(std::size_t n, std::size_t d, DistanceMetric metric, std::size_t capacity,
                                  std::uint64_t seed = 1) {
  auto index = std::make_unique<HnswIndex>(d, metric, capacity);
  const auto data = clustered_vectors(n, d, 5, 1.0, seed);
  for (std::size_t i = 0; i < n; ++i) index->insert(10 * i + 3, row(data, d, i));
  return index;
}

// ---- exact bytes ---------------------------------------------------------------------

TEST(SavedFiles, EmptyIndexWritesTheThreeFilesExactly) {
  TempDir dir;
  HnswIndex index(1536, DistanceMetric::Cosine);
  ASSERT_TRUE(index.save(dir / "c"));
  const Bytes vectors = read_bytes(dir / "c" / "hnsw.vectors");
  EXPECT_EQ(vectors, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_bytes(dir / "c" / "id_mappings.bin"), Bytes(24, 0));
  const Bytes graph = read_bytes(dir / "c" / "hnsw.graph");
  ASSERT_EQ(graph.size(), 400048u);
  io::ByteReader in(graph);
  EXPECT_EQ(*in.get_u32(), 1u);    // version
  EXPECT_EQ(*in.get_u32(), 1u);    // layer count
  EXPECT_EQ(*in.get_u32(), 32u);   // m
  EXPECT_EQ(*in.get_u32(), 64u);   // m0
  EXPECT_EQ(*in.get_u32(), 400u);  // ef_construction
  EXPECT_EQ(*in.get_u64(), 0u);    // entry point
  EXPECT_EQ(*in.get_u32(), 0u);    // max layer
  EXPECT_EQ(*in.get_u64(), 0u);    // node count
  EXPECT_EQ(*in.get_u64(), 100000u);
  EXPECT_TRUE(std::all_of(graph.begin() + 48, graph.end(), [](std::uint8_t b) { return b == 0; }));
  // Nothing else is left in the directory (no temporary files).
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "c")) ++files;
  EXPECT_EQ(files, 3u);

  auto loaded = HnswIndex::load(dir / "c", 1536, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_FALSE((*loaded)->with_graph([](const NativeHnsw& g) { return g.entry_point(); }));
  EXPECT_TRUE((*loaded)->search_with_quality(std::vector<float>(1536, 1.0f), 5, SearchQuality::standard()).empty());
}

TEST(SavedFiles, ThreeVectorsOfDimensionTwo) {
  TempDir dir;
  HnswIndex index(2, DistanceMetric::Euclidean);
  index.insert(9, std::vector<float>{1.0f, 2.0f});
  index.insert(4, std::vector<float>{-1.0f, 0.5f});
  index.insert(7, std::vector<float>{0.0f, 0.0f});
  ASSERT_TRUE(index.save(dir.path()));
  const Bytes vectors = read_bytes(dir / "hnsw.vectors");
  ASSERT_EQ(vectors.size(), 40u);
  io::ByteReader in(vectors);
  EXPECT_EQ(*in.get_u32(), 1u);
  EXPECT_EQ(*in.get_u64(), 3u);
  EXPECT_EQ(*in.get_u32(), 2u);
  std::vector<float> values(6);
  ASSERT_TRUE(in.get_f32s(values));
  EXPECT_EQ(values, (std::vector<float>{1.0f, 2.0f, -1.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(read_bytes(dir / "id_mappings.bin").size(), 24u + 32u * 3u);
  // m = 24 for small dimensions, layer-0 slots max(100000, n), one level-0 graph.
  EXPECT_EQ(read_bytes(dir / "hnsw.graph").size(), 40u + 8u + 4u * 100000u + 3u * 2u * 4u);
}

// ---- round trips ---------------------------------------------------------------------

TEST(RoundTrip, LoadedIndexAnswersExactlyAsTheSavedOne) {
  TempDir dir;
  const std::size_t d = 64, n = 3000;
  const auto index = filled(n, d, DistanceMetric::Cosine, NativeHnsw::kDefaultCapacity);
  ASSERT_TRUE(index->save(dir.path()));
  auto loaded = HnswIndex::load(dir.path(), d, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded) << loaded.error().message();
  const auto queries = clustered_vectors(100, d, 5, 1.0, 99);
  for (std::size_t q = 0; q < 100; ++q) {
    for (SearchQuality quality : {SearchQuality::quick(), SearchQuality::standard(), SearchQuality::custom(40)}) {
      ASSERT_EQ((*loaded)->search_with_quality(row(queries, d, q), 20, quality),
                index->search_with_quality(row(queries, d, q), 20, quality))
          << q;
    }
  }
  EXPECT_EQ((*loaded)->size(), n);
  // The loaded index caches no vectors: the exact scan finds nothing until new inserts.
  EXPECT_FALSE(index->search_with_quality(row(queries, d, 0), 5, SearchQuality::exhaustive()).empty());
  EXPECT_TRUE((*loaded)->search_with_quality(row(queries, d, 0), 5, SearchQuality::exhaustive()).empty());

  // Saving the loaded index again gives the same graph files.
  ASSERT_TRUE((*loaded)->save(dir / "again"));
  EXPECT_EQ(read_bytes(dir / "again" / "hnsw.vectors"), read_bytes(dir / "hnsw.vectors"));
  EXPECT_EQ(read_bytes(dir / "again" / "hnsw.graph"), read_bytes(dir / "hnsw.graph"));
  EXPECT_EQ((*loaded)->mappings().as_parts().id_to_idx, index->mappings().as_parts().id_to_idx);
}

TEST(RoundTrip, SmallLoadedIndexUsesTheGraphAndKeepsGrowing) {
  TempDir dir;
  HnswIndex index(2, DistanceMetric::Cosine);
  for (std::uint64_t i = 0; i < 4; ++i) index.insert(i, std::vector<float>{1.0f, 0.1f * static_cast<float>(i)});
  index.insert(99, std::vector<float>{-1.0f, 0.0f});
  ASSERT_TRUE(index.save(dir.path()));
  auto loaded = HnswIndex::load(dir.path(), 2, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded);
  const std::vector<float> query{1.0f, 0.0f};
  auto hits = (*loaded)->search_with_quality(query, 5, SearchQuality::standard());
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits.back(), (ScoredPoint{99, 0.0f}));  // graph path: clamped
  // New inserts get the next node numbers and enter the (empty) cache.
  EXPECT_TRUE((*loaded)->insert(100, std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ((*loaded)->mappings().index_of(100), 5u);
  hits = (*loaded)->search_with_quality(query, 10, SearchQuality::standard());
  EXPECT_EQ(hits.size(), 1u);  // 6 ids with a non-empty cache: exact scan of the cache only
  EXPECT_EQ(hits[0].id, 100u);
}

// A loaded graph reads its vectors in place from the file, computes Cosine norms on first
// use and counts the lists holding each node only before its first insertion. Growing it
// after the load (the generator starts again at the seed) must give the graph the engine
// builds from those files: the digest was first taken when a load still copied every
// vector and computed every norm up front, and taken again when insertion stopped
// filling lists up with rejected candidates and started keeping every node's last
// in-link (the graph changed on purpose then; the load's part in it did not).
TEST(RoundTrip, LoadedIndexGrowsAsItAlwaysHas) {
  TempDir dir;
  const std::size_t d = 32, n = 600;  // two full chunks of 256 nodes used in place, the rest copied
  ASSERT_TRUE(filled(n, d, DistanceMetric::Cosine, NativeHnsw::kDefaultCapacity)->save(dir.path()));
  auto loaded = HnswIndex::load(dir.path(), d, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded) << loaded.error().message();
  const auto more = clustered_vectors(300, d, 5, 1.0, 7);
  for (std::size_t i = 0; i < 300; ++i) ASSERT_TRUE((*loaded)->insert(100'000 + i, row(more, d, i)));
  EXPECT_EQ((*loaded)->with_graph(graph_digest), 12171806726555389265ull);
}

TEST(RoundTrip, LoadedIndexOutlivesItsFilesBeingReplacedAndRemoved) {
  TempDir dir;
  const std::size_t d = 16, n = 1000;
  const auto original = filled(n, d, DistanceMetric::Cosine, NativeHnsw::kDefaultCapacity);
  ASSERT_TRUE(original->save(dir / "c"));
  auto loaded = HnswIndex::load(dir / "c", d, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(filled(10, d, DistanceMetric::Cosine, 0, 2)->save(dir / "c"));
  fs::remove_all(dir / "c");
  const auto queries = clustered_vectors(30, d, 5, 1.0, 9);
  for (std::size_t q = 0; q < 30; ++q) {
    EXPECT_EQ((*loaded)->search_with_quality(row(queries, d, q), 10, SearchQuality::standard()),
              original->search_with_quality(row(queries, d, q), 10, SearchQuality::standard()))
        << q;
  }
}

// Searches that meet norms not yet computed, from several threads at once.
TEST(RoundTrip, ConcurrentFirstSearchesOfALoadedIndexAgree) {
  TempDir dir;
  const std::size_t d = 24, n = 2000, queries_per_thread = 40;
  const auto original = filled(n, d, DistanceMetric::Cosine, NativeHnsw::kDefaultCapacity);
  ASSERT_TRUE(original->save(dir.path()));
  auto loaded = HnswIndex::load(dir.path(), d, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded);
  const auto queries = clustered_vectors(4 * queries_per_thread, d, 5, 1.0, 10);
  std::vector<std::vector<ScoredPoint>> found(4 * queries_per_thread);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks all queries from its own start, so that they meet the same nodes.
      for (std::size_t i = 0; i < found.size(); ++i) {
        const std::size_t q = (t * queries_per_thread + i) % found.size();
        auto hits = (*loaded)->search_with_quality(row(queries, d, q), 10, SearchQuality::standard());
        if (i < queries_per_thread) found[q] = std::move(hits);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t q = 0; q < found.size(); ++q) {
    EXPECT_EQ(found[q], original->search_with_quality(row(queries, d, q), 10, SearchQuality::standard())) << q;
  }
}

// ---- versions and missing files ------------------------------------------------------

class SavedSmallIndex : public ::testing::Test {
 protected:
  static constexpr std::size_t kDim = 4;
  static constexpr std::size_t kCount = 20;
  void SetUp() override {
    // Capacity 0: layer 0 holds exactly n slots, so the files stay small enough to cut
    // at every offset.
    ASSERT_TRUE(filled(kCount, kDim, DistanceMetric::Cosine, 0)->save(dir.path()));
  }
  io::IoResult<std::unique_ptr<HnswIndex>> load() const {
    return HnswIndex::load(dir.path(), kDim, DistanceMetric::Cosine);
  }
  void expect_failure(io::IoErrorKind kind, const std::string& text) const {
    auto result = load();
    ASSERT_FALSE(result) << "loaded despite: " << text;
    EXPECT_EQ(result.error().kind(), kind) << result.error().message();
    EXPECT_EQ(result.error().message(), text);
  }
  TempDir dir;
};

TEST_F(SavedSmallIndex, LoadsAsSaved) {
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ((*loaded)->size(), kCount);
}

TEST_F(SavedSmallIndex, VersionChecks) {
  patch<std::uint32_t>(dir / "hnsw.graph", 0, 2);
  expect_failure(io::IoErrorKind::InvalidData, "Unsupported graph version: 2");
  patch<std::uint32_t>(dir / "hnsw.vectors", 0, 3);  // the vector file is read first
  expect_failure(io::IoErrorKind::InvalidData, "Unsupported version: 3");
}

TEST_F(SavedSmallIndex, MissingFilesAreNotFound) {
  for (const char* name : kFiles) {
    const Bytes kept = read_bytes(dir / name);
    fs::remove(dir / name);
    expect_failure(io::IoErrorKind::NotFound, "No such file or directory");
    write_bytes(dir / name, kept);
  }
}

TEST_F(SavedSmallIndex, TruncationAtEveryOffsetFails) {
  for (const char* name : kFiles) {
    const Bytes whole = read_bytes(dir / name);
    for (std::size_t size = whole.size(); size-- > 0;) {
      fs::resize_file(dir / name, size);
      auto result = load();
      ASSERT_FALSE(result) << name << " cut at " << size;
      EXPECT_EQ(result.error().message(), "failed to fill whole buffer") << name << " cut at " << size;
    }
    write_bytes(dir / name, whole);
  }
  ASSERT_TRUE(load());
}

TEST_F(SavedSmallIndex, MalformedMappingsAreGeneralErrors) {
  fs::resize_file(dir / "id_mappings.bin", 30);
  expect_failure(io::IoErrorKind::Other, "failed to fill whole buffer");
}

// Hostile counts and numbers at known offsets. hnsw.vectors: n at 4, dim at 12.
// hnsw.graph: layer count 4, m 8, m0 12, entry 20, max layer 28, node count 32, layer-0
// slot count 40, node 0's neighbour count 48 and first neighbour 52. id_mappings.bin:
// first count 0, first pair 8 (id) and 16 (index), second count 8 + 16n, next index
// 16 + 32n.
TEST_F(SavedSmallIndex, HostileCountsAndNumbersAreRejected) {
  constexpr std::uint64_t huge = ~std::uint64_t{0};
  constexpr std::size_t n = kCount;
  const auto eof = io::IoErrorKind::UnexpectedEof;
  const auto bad = io::IoErrorKind::InvalidData;
  const auto general = io::IoErrorKind::Other;
  struct Case {
    const char* file;
    std::size_t offset;
    std::uint64_t value;
    int width;  // 4 or 8 bytes
    io::IoErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"hnsw.vectors", 4, huge, 8, bad, "Corrupted HNSW graph: 18446744073709551615 vectors, more than node numbers can address"},
      {"hnsw.vectors", 4, n + 1, 8, eof, "failed to fill whole buffer"},
      {"hnsw.vectors", 12, kDim + 1, 4, bad, "Vector dimension mismatch: expected 4, got 5"},
      {"hnsw.graph", 4, 17, 4, bad, "Corrupted HNSW graph: 17 layers with maximum layer 1"},
      {"hnsw.graph", 28, 3, 4, bad, "Corrupted HNSW graph: 2 layers with maximum layer 3"},
      {"hnsw.graph", 8, 1, 4, bad, "Corrupted HNSW graph: neighbour limits m 1 and m0 48 out of range"},
      {"hnsw.graph", 12, 0xFFFFFFFF, 4, bad, "Corrupted HNSW graph: neighbour limits m 24 and m0 4294967295 out of range"},
      {"hnsw.graph", 20, n, 8, bad, "Corrupted HNSW graph: entry point 20 out of range"},
      {"hnsw.graph", 32, n - 1, 8, bad, "Corrupted HNSW graph: graph of 19 nodes for 20 vectors"},
      {"hnsw.graph", 40, huge, 8, eof, "failed to fill whole buffer"},
      {"hnsw.graph", 40, n - 1, 8, bad, "Corrupted HNSW graph: layer 0 has 19 slots for 20 nodes"},
      {"hnsw.graph", 48, 0xFFFFFFFF, 4, eof, "failed to fill whole buffer"},
      {"hnsw.graph", 48, 49, 4, bad, "Corrupted HNSW graph: node 0 has 49 neighbours on layer 0, more than 48"},
      {"hnsw.graph", 52, n, 4, bad, "Corrupted HNSW graph: neighbour 20 of node 0 on layer 0 out of range"},
      {"id_mappings.bin", 0, huge, 8, general, "failed to fill whole buffer"},
      {"id_mappings.bin", 0, n - 1, 8, general, "failed to fill whole buffer"},
      {"id_mappings.bin", 16, n, 8, general, "Corrupted id mappings: node index 20 out of range"},
      {"id_mappings.bin", 8 + 16 * n, huge / 2, 8, general, "failed to fill whole buffer"},
      {"id_mappings.bin", 16 + 32 * n, n + 1, 8, general, "Corrupted id mappings: next index 21 but 20 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(c.offset));
    const Bytes kept = read_bytes(dir / c.file);
    if (c.width == 4) {
      patch<std::uint32_t>(dir / c.file, c.offset, static_cast<std::uint32_t>(c.value));
    } else {
      patch<std::uint64_t>(dir / c.file, c.offset, c.value);
    }
    expect_failure(c.kind, c.text);
    write_bytes(dir / c.file, kept);
  }
}

TEST_F(SavedSmallIndex, MappingsThatAreNotInversesAreRejected) {
  // Swap the node indices of the first two entries of the id map only.
  Bytes bytes = read_bytes(dir / "id_mappings.bin");
  io::ByteReader in(bytes);
  const std::uint64_t first = io::load_le<std::uint64_t>(bytes.data() + 16);
  const std::uint64_t second = io::load_le<std::uint64_t>(bytes.data() + 32);
  io::store_le(bytes.data() + 16, second);
  io::store_le(bytes.data() + 32, first);
  write_bytes(dir / "id_mappings.bin", bytes);
  auto result = load();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("Corrupted id mappings: the two maps disagree on point id"))
      << result.error().message();
}

// Random bytes overwritten anywhere: a load either fails or yields an index that
// searches without fault.
TEST_F(SavedSmallIndex, RandomDamageNeverBreaksMemorySafety) {
  SeededRandom random(4242);
  const std::vector<float> query{0.5f, -0.5f, 0.5f, 0.5f};
  std::size_t loaded_anyway = 0;
  for (int round = 0; round < 600; ++round) {
    const char* name = kFiles[round % 3];
    const Bytes kept = read_bytes(dir / name);
    Bytes damaged = kept;
    const int flips = 1 + static_cast<int>(random.next() % 4);
    for (int i = 0; i < flips; ++i) damaged[random.next() % damaged.size()] = static_cast<std::uint8_t>(random.next());
    write_bytes(dir / name, damaged);
    if (auto index = load()) {
      ++loaded_anyway;
      for (SearchQuality quality : {SearchQuality::standard(), SearchQuality::custom(500)}) {
        for (const ScoredPoint& hit : (*index)->search_with_quality(query, 50, quality)) {
          EXPECT_TRUE((*index)->mappings().index_of(hit.id).has_value());
        }
      }
      (*index)->insert(123456, query);
    }
    write_bytes(dir / name, kept);
  }
  // The damage reached both outcomes: a loader that refused everything, or one that
  // accepted everything, would not show memory safety here.
  EXPECT_GT(loaded_anyway, 10u);
  EXPECT_LT(loaded_anyway, 590u);
}

// The default 100,000-slot layer 0, cut at a spread of offsets.
TEST(LargeGraphFile, TruncationsFail) {
  TempDir dir;
  ASSERT_TRUE(filled(50, 8, DistanceMetric::Euclidean, NativeHnsw::kDefaultCapacity)->save(dir.path()));
  const std::size_t whole = fs::file_size(dir / "hnsw.graph");
  // Large steps through the layers, then every size of the header and first lists.
  for (std::size_t size = whole - 1; size > 0; size -= size > 600 ? std::min<std::size_t>(997, size - 600) : 1) {
    fs::resize_file(dir / "hnsw.graph", size);
    ASSERT_FALSE(HnswIndex::load(dir.path(), 8, DistanceMetric::Euclidean)) << size;
  }
}

TEST(Save, ReplacesOlderFilesWhole) {
  TempDir dir;
  ASSERT_TRUE(filled(300, 8, DistanceMetric::Cosine, 0)->save(dir.path()));
  ASSERT_TRUE(filled(5, 8, DistanceMetric::Cosine, 0, 2)->save(dir.path()));
  auto loaded = HnswIndex::load(dir.path(), 8, DistanceMetric::Cosine);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->size(), 5u);
  EXPECT_EQ(read_bytes(dir / "hnsw.vectors").size(), 16u + 5u * 8u * 4u);
}

}  // namespace
}  // namespace corvane_core::hnsw
