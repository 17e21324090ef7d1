/*
 * Tests the vector store kept in three files under its directory. vectors.dat is a mapped file of
 * fixed-size slots holding each id's f32 values, with slots handed out in first-store order.
 * vectors.wal gets a 13-byte header (kind byte, u64 id, u32 byte length) and the values for every
 * store, a repeated id included. vectors.idx is written on flush as a u64 count followed by (id,
 * slot offset) pairs. The tests also cover the growth rule for the data file, damaged or
 * out-of-range index entries, and, through child processes, full disks and crashes while appending
 * to the log or replacing the index.
 */
#include "corvane_core/storage/mmap.h"

#include <bit>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>

#include <gtest/gtest.h>

#include "child_process.h"
#include "corvane_core/io/codec.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace corvane_core::storage {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempDir;
using testing::file_bytes;
using testing::write_bytes;

// Returns null after a failed expectation so the caller's ASSERT_TRUE stops the test; the streamed
// message is only evaluated on failure.
std::unique_ptr<MmapStorage> open_store(const fs::path& dir, std::size_t dimension) {
  auto store = MmapStorage::open(dir, dimension);
  EXPECT_TRUE(store) << store.error().message();
  return store ? std::move(*store) : nullptr;
}

// A vector whose values differ per id and per component.
std::vector<float> vector_for(std::uint64_t id, std::size_t dimension) {
  // Id 3 at dimension 4, for example, gives 1.5, 1.625, 1.75 and 1.875, so a misplaced slot or
  // component shows up as a mismatch.
  std::vector<float> v(dimension);
  for (std::size_t i = 0; i < dimension; ++i) v[i] = static_cast<float>(id) * 0.5f + static_cast<float>(i) / 8.0f;
  return v;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
  std::vector<std::uint32_t> bits;
  for (float x : v) bits.push_back(std::bit_cast<std::uint32_t>(x));
  return bits;
}

// The entries of "vectors.idx" as a sorted map, after checking the count.
std::map<std::uint64_t, std::uint64_t> decode_index(const fs::path& path) {
  const auto bytes = file_bytes(path);
  io::ByteReader reader(bytes);
  const std::uint64_t count = *reader.get_u64();
  // The file must be exactly 8 bytes of count plus 16 bytes per entry.
  EXPECT_EQ(bytes.size(), 8 + 16 * count);
  std::map<std::uint64_t, std::uint64_t> entries;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t id = *reader.get_u64();
    entries[id] = *reader.get_u64();
  }
  return entries;
}

// The count is written as given, separate from the entries, so a test can claim more or fewer
// entries than actually follow.
std::vector<std::uint8_t> index_file(std::uint64_t count, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
  io::ByteWriter writer;
  writer.put_u64(count);
  for (auto [id, offset] : entries) {
    writer.put_u64(id);
    writer.put_u64(offset);
  }
  return writer.take();
}

TEST(MmapStorage, NewStoreCreatesItsFiles) {
  TempDir dir;
  // A new data file starts at 16 MiB whatever the dimension, and the index file appears only on
  // the first flush.
  auto store = open_store(dir / "a" / "b", 3);  // missing parents are created
  ASSERT_TRUE(store);
  EXPECT_EQ(fs::file_size(dir / "a" / "b" / "vectors.dat"), 16u * 1024 * 1024);
  EXPECT_EQ(fs::file_size(dir / "a" / "b" / "vectors.wal"), 0u);
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "vectors.idx"));
  EXPECT_EQ(store->len(), 0u);
  EXPECT_EQ(*store->retrieve(1), std::nullopt);
}

TEST(MmapStorage, StoredVectorsSurviveFlushAndReopenBitForBit) {
  TempDir dir;
  // The ids include 2^31 and the largest u64, so the map and the index must keep all 64 bits of an
  // id.
  const std::vector<std::uint64_t> ids = {0, 7, 1u << 31, std::numeric_limits<std::uint64_t>::max()};
  std::vector<float> odd = {-0.0f, std::bit_cast<float>(0x7FC01234u), std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity()};
  {
    auto store = open_store(dir.path(), 4);
    for (auto id : ids) ASSERT_TRUE(store->store(id, vector_for(id, 4)));
    ASSERT_TRUE(store->store(42, odd));
    EXPECT_EQ(store->len(), 5u);
    EXPECT_EQ(bits_of(**store->retrieve(42)), bits_of(odd));
    ASSERT_TRUE(store->flush());
  }
  auto store = open_store(dir.path(), 4);
  EXPECT_EQ(store->len(), 5u);
  // The reopened store finds each vector through the flushed index.
  for (auto id : ids) EXPECT_EQ(**store->retrieve(id), vector_for(id, 4)) << id;
  EXPECT_EQ(bits_of(**store->retrieve(42)), bits_of(odd));
  EXPECT_EQ(*store->retrieve(8), std::nullopt);
  // contains returns a result; comparing it with true checks both that it succeeded and that it
  // holds true.
  for (auto id : ids) EXPECT_EQ(store->contains(id), true) << id;
  EXPECT_EQ(store->contains(8), false);
}

TEST(MmapStorage, FilesHaveTheRecordLayouts) {
  TempDir dir;
  auto store = open_store(dir.path(), 2);
  ASSERT_TRUE(store->store(9, std::vector<float>{1.0f, -2.0f}));
  ASSERT_TRUE(store->store(3, std::vector<float>{0.5f, 4.0f}));
  ASSERT_TRUE(store->flush());

  // Slots one after another, little-endian f32 values.
  const auto data = file_bytes(dir / "vectors.dat");
  // The first 16 bytes are the two slots in store order, id 9's values and then id 3's. Slot
  // position follows the order of storing, not the id.
  const std::vector<std::uint8_t> slots = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,
                                           0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x40};
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 16), slots);
  // The offsets are 8 bytes apart: one slot of 2 × 4 bytes.
  EXPECT_EQ(decode_index(dir / "vectors.idx"), (std::map<std::uint64_t, std::uint64_t>{{9, 0}, {3, 8}}));

  // The log holds both stores in order, each as kind byte 1, the id, byte length 8 and the values.
  io::ByteWriter wal;
  wal.put_u8(1);
  wal.put_u64(9);
  wal.put_u32(8);
  wal.put_f32s(std::vector<float>{1.0f, -2.0f});
  wal.put_u8(1);
  wal.put_u64(3);
  wal.put_u32(8);
  wal.put_f32s(std::vector<float>{0.5f, 4.0f});
  EXPECT_EQ(file_bytes(dir / "vectors.wal"), wal.bytes());
}

TEST(MmapStorage, StoringAnIdAgainRewritesItsSlotAndLogsAgain) {
  TempDir dir;
  {
    auto store = open_store(dir.path(), 2);
    ASSERT_TRUE(store->store(1, std::vector<float>{1, 1}));
    ASSERT_TRUE(store->store(2, std::vector<float>{2, 2}));
    ASSERT_TRUE(store->store(1, std::vector<float>{5, 6}));
    EXPECT_EQ(store->len(), 2u);
    ASSERT_TRUE(store->flush());
    // There are three records of 13 + 8 bytes. The second store of id 1 is logged in full even
    // though it reuses its slot.
    EXPECT_EQ(fs::file_size(dir / "vectors.wal"), 3u * (13 + 8));
  }
  // Id 1 keeps offset 0; only the contents of its slot change.
  EXPECT_EQ(decode_index(dir / "vectors.idx"), (std::map<std::uint64_t, std::uint64_t>{{1, 0}, {2, 8}}));
  auto store = open_store(dir.path(), 2);
  EXPECT_EQ(**store->retrieve(1), (std::vector<float>{5, 6}));
}

// Only the last flushed map counts after a reopen, and slots past its largest offset are
// handed out again.
TEST(MmapStorage, IdsStoredAfterTheLastFlushAreUnknownAfterReopen) {
  TempDir dir;
  {
    auto store = open_store(dir.path(), 2);
    ASSERT_TRUE(store->store(1, std::vector<float>{1, 1}));
    ASSERT_TRUE(store->flush());
    ASSERT_TRUE(store->store(2, std::vector<float>{2, 2}));
  }
  auto store = open_store(dir.path(), 2);
  // Id 2's log record is not used to bring it back; only the one flushed mapping is known.
  EXPECT_EQ(store->len(), 1u);
  EXPECT_EQ(*store->retrieve(2), std::nullopt);
  ASSERT_TRUE(store->store(3, std::vector<float>{3, 3}));
  ASSERT_TRUE(store->flush());
  // Id 3 takes offset 8, the slot id 2 had written.
  EXPECT_EQ(decode_index(dir / "vectors.idx"), (std::map<std::uint64_t, std::uint64_t>{{1, 0}, {3, 8}}));
}

TEST(MmapStorage, WrongLengthIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  auto store = open_store(dir.path(), 3);
  auto stored = store->store(1, std::vector<float>{1, 2});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), io::IoErrorKind::InvalidInput);
  EXPECT_EQ(stored.error().message(), "Vector dimension mismatch: expected 3, got 2");
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(store->len(), 0u);
  // The refused store leaves no log record behind.
  EXPECT_EQ(fs::file_size(dir / "vectors.wal"), 0u);
}

TEST(MmapStorage, GrownLengthFollowsTheGrowthRule) {
  const std::uint64_t MiB = 1024 * 1024;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t current, required, expected;
  };
  // The expected length is the larger of required + 64 MiB and twice current, capped at the u64
  // maximum. In the first case 16,779,264 + 67,108,864 = 83,888,128, which is above the 33,554,432
  // from doubling.
  const Case cases[] = {
      {16 * MiB, 16'779'264, 83'888'128},  // the need plus 64 MiB wins
      {16 * MiB, 17 * MiB, 81 * MiB},
      {64 * MiB, 64 * MiB + 1, 128 * MiB + 1},  // need + 64 MiB just beats doubling
      {100 * MiB, 100 * MiB + 1, 200 * MiB},    // doubling wins
      {1024, 2048, 2048 + 64 * MiB},
      {max / 2 + 1, max - 10, max},             // saturates
  };
  for (const auto& c : cases) EXPECT_EQ(grown_length(c.current, c.required), c.expected) << c.current;
}

// At dimension 1536, 2,730 slots fill the first 16 MiB; the 2,731st grows the file to the
// need plus 64 MiB.
TEST(MmapStorage, GrowsPastTheInitialSizeAndKeepsEveryVector) {
  // At 1536 floats a slot is 6,144 bytes. 16,777,216 / 6,144 is about 2,730.7, and the 2,731st
  // slot ends at 16,779,264, which is the first case of the growth rule.
  TempDir dir;
  constexpr std::size_t kDimension = 1536;
  {
    auto store = open_store(dir.path(), kDimension);
    for (std::uint64_t id = 0; id < 2730; ++id) ASSERT_TRUE(store->store(id, vector_for(id, kDimension)));
    EXPECT_EQ(store->mapped_length(), 16u * 1024 * 1024);
    // No growth so far: every slot fit in the initial mapping.
    EXPECT_EQ(store->stats()->growths.load(), 0u);
    ASSERT_TRUE(store->store(2730, vector_for(2730, kDimension)));
    EXPECT_EQ(store->mapped_length(), 83'888'128u);
    EXPECT_EQ(fs::file_size(dir / "vectors.dat"), 83'888'128u);

    const auto& stats = *store->stats();
    EXPECT_EQ(stats.growths.load(), 1u);
    // bytes_grown is the new length minus the old, 67,110,912 here.
    EXPECT_EQ(stats.bytes_grown.load(), 83'888'128u - 16u * 1024 * 1024);
    // There is one check per store, 2,731 in all, and each lands in exactly one latency bucket.
    EXPECT_EQ(stats.checks.load(), 2731u);
    std::uint64_t bucketed = 0;
    for (const auto& bucket : stats.latency_buckets) bucketed += bucket.load();
    EXPECT_EQ(bucketed, 2731u);
    // min ≤ max ≤ total holds for any set of nonnegative timings.
    EXPECT_LE(stats.min_micros.load(), stats.max_micros.load());
    EXPECT_GE(stats.total_micros.load(), stats.max_micros.load());
    ASSERT_TRUE(store->flush());
  }
  auto store = open_store(dir.path(), kDimension);
  // Every mapping survives the flush, including the one stored after the growth. The reads check
  // both ends and the middle.
  EXPECT_EQ(store->len(), 2731u);
  for (std::uint64_t id : {0ull, 1365ull, 2729ull, 2730ull}) {
    EXPECT_EQ(**store->retrieve(id), vector_for(id, kDimension)) << id;
  }
}

// An existing data file is mapped at its own length, however small.
TEST(MmapStorage, ExistingShortDataFileIsKeptAndGrown) {
  TempDir dir;
  // A 40-byte data file at dimension 5 (20-byte slots) holds exactly two slots and is mapped at
  // that length, not enlarged to 16 MiB.
  write_bytes(dir / "vectors.dat", std::vector<std::uint8_t>(40, 0));
  auto store = open_store(dir.path(), 5);
  EXPECT_EQ(store->mapped_length(), 40u);
  ASSERT_TRUE(store->store(1, vector_for(1, 5)));
  ASSERT_TRUE(store->store(2, vector_for(2, 5)));
  EXPECT_EQ(store->mapped_length(), 40u);
  ASSERT_TRUE(store->store(3, vector_for(3, 5)));
  // The third slot needs 60 bytes, and 60 + 64 MiB beats doubling to 80.
  EXPECT_EQ(store->mapped_length(), 60u + 64 * 1024 * 1024);
  for (std::uint64_t id = 1; id <= 3; ++id) EXPECT_EQ(**store->retrieve(id), vector_for(id, 5));
}

// Damaged or hostile "vectors.idx" files: each fails the open with InvalidData and the
// decoder's text, without reading past the file or sizing anything by the claimed count.
TEST(MmapStorage, DamagedIndexFailsTheOpen) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // For the huge count, 16 × count would not fit in 64 bits, and the largest count has no entries
  // at all. Both must fail by running out of bytes. An offset within 4 bytes of the u64 maximum
  // fails the open itself, unlike offsets past the file's end, which fail only on access.
  const std::vector<Case> cases = {
      {"empty", {}, "failed to fill whole buffer"},
      {"short count", {1, 0, 0}, "failed to fill whole buffer"},
      {"count beyond the entries", index_file(3, {{1, 0}, {2, 8}}), "failed to fill whole buffer"},
      {"half an entry", [] { auto b = index_file(1, {{1, 0}}); b.resize(b.size() - 3); return b; }(),
       "failed to fill whole buffer"},
      {"huge count", index_file(max / 16 + 1, {{1, 0}}), "failed to fill whole buffer"},
      {"largest count", index_file(max, {}), "failed to fill whole buffer"},
      {"offset without room for a slot", index_file(1, {{1, max - 4}}), "Offset out of bounds"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_bytes(dir / "vectors.idx", c.bytes);
    auto store = MmapStorage::open(dir.path(), 2);
    ASSERT_FALSE(store) << c.name;
    EXPECT_EQ(store.error().kind(), io::IoErrorKind::InvalidData) << c.name;
    EXPECT_EQ(store.error().message(), c.text) << c.name;
  }
}

TEST(MmapStorage, EveryTruncationOfTheIndexIsRefused) {
  TempDir dir;
  {
    auto store = open_store(dir.path(), 2);
    for (std::uint64_t id = 0; id < 4; ++id) ASSERT_TRUE(store->store(id, vector_for(id, 2)));
    ASSERT_TRUE(store->flush());
  }
  auto whole = file_bytes(dir / "vectors.idx");
  // Every prefix, down to zero bytes, is missing part of the count or part of an entry.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    write_bytes(dir / "vectors.idx", std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut));
    auto store = MmapStorage::open(dir.path(), 2);
    ASSERT_FALSE(store) << "cut at " << cut;
    EXPECT_EQ(store.error().kind(), io::IoErrorKind::InvalidData);
  }
  // Bytes after the last entry are ignored.
  whole.push_back(0xAB);
  write_bytes(dir / "vectors.idx", whole);
  auto store = open_store(dir.path(), 2);
  EXPECT_EQ(store->len(), 4u);
}

TEST(MmapStorage, SlotOutsideTheDataFileReadsAsOffsetOutOfBounds) {
  TempDir dir;
  const std::uint64_t end = 16u * 1024 * 1024;
  // The index names offset 0, an offset whose 8-byte slot starts 4 bytes before the 16 MiB end,
  // and an offset at the end itself. The open succeeds.
  write_bytes(dir / "vectors.idx", index_file(3, {{1, 0}, {2, end - 4}, {3, end}}));
  auto store = open_store(dir.path(), 2);
  EXPECT_EQ(store->len(), 3u);
  EXPECT_TRUE(store->retrieve(1));
  EXPECT_EQ(store->contains(1), true);
  for (std::uint64_t id : {2, 3}) {
    auto read = store->retrieve(id);
    ASSERT_FALSE(read) << id;
    EXPECT_EQ(read.error().kind(), io::IoErrorKind::InvalidData);
    EXPECT_EQ(read.error().message(), "Offset out of bounds");
    // contains reports the same error rather than answering true.
    auto known = store->contains(id);
    ASSERT_FALSE(known) << id;
    EXPECT_EQ(known.error().message(), "Offset out of bounds");
  }
}

// A growth that fails (here: the file may not become larger, as on a full disk) is
// reported; the id stays unknown and everything stored before stays readable.
TEST(MmapStorage, FailedGrowthIsReportedAndChangesNothing) {
  TempDir dir;
  // A 64-byte data file at dimension 4 (16-byte slots) holds four vectors, so the fifth store has
  // to grow it.
  write_bytes(dir / "vectors.dat", std::vector<std::uint8_t>(64, 0));
  auto end = testing::run_in_child([&] {
    auto store = MmapStorage::open(dir.path(), 4);
    if (!store) return 1;
    for (std::uint64_t id = 0; id < 4; ++id) {
      if (!(*store)->store(id, vector_for(id, 4))) return 2;
    }
    // The growth target of 80 bytes + 64 MiB is past the 1 MiB limit, so enlarging the data file
    // fails with EFBIG.
    testing::fail_past_file_size(1024 * 1024);
    auto grown = (*store)->store(4, vector_for(4, 4));
    // The child's exit code names the first check that failed.
    if (grown || grown.error().message() != "File too large") return 3;
    if ((*store)->len() != 4 || (*store)->mapped_length() != 64) return 4;
    for (std::uint64_t id = 0; id < 4; ++id) {
      if (**(*store)->retrieve(id) != vector_for(id, 4)) return 5;
    }
    auto missing = (*store)->retrieve(4);
    // A successful read of nullopt is required; an error here also fails the test.
    return missing && !missing->has_value() ? 0 : 6;
  });
  EXPECT_FALSE(end.killed) << end.describe();
  EXPECT_EQ(end.exit_code, 0) << end.describe();
}

// The map is replaced through a temporary file: a crash while the new map is being
// written leaves the previous one, and every vector it names reads back.
TEST(MmapStorage, CrashWhileWritingTheIndexKeepsThePreviousOne) {
  TempDir dir;
  constexpr std::size_t kDimension = 2048;  // each log record goes out on its own
  auto end = testing::run_in_child([&] {
    auto store = MmapStorage::open(dir.path(), kDimension);
    if (!store) return 1;
    for (std::uint64_t id = 0; id < 10; ++id) {
      if (!(*store)->store(id, vector_for(id, kDimension))) return 2;
    }
    if (!(*store)->flush()) return 3;
    for (std::uint64_t id = 10; id < 20; ++id) {
      if (!(*store)->store(id, vector_for(id, kDimension))) return 4;
    }
    // 328 bytes is past the 100-byte limit, so the child dies before the new map is complete.
    testing::kill_at_file_size(100);  // the new map has 8 + 20 × 16 bytes
    (void)(*store)->flush();
    return 99;  // not reached
  });
  ASSERT_TRUE(end.killed) << end.describe();
  EXPECT_EQ(end.signal, SIGKILL);

  auto store = open_store(dir.path(), kDimension);
  ASSERT_TRUE(store);
  // The reopen sees the ten ids from the first flush.
  EXPECT_EQ(store->len(), 10u);
  for (std::uint64_t id = 0; id < 10; ++id) EXPECT_EQ(**store->retrieve(id), vector_for(id, kDimension)) << id;
  EXPECT_EQ(*store->retrieve(15), std::nullopt);
  // The store goes on normally.
  ASSERT_TRUE(store->store(10, vector_for(10, kDimension)));
  ASSERT_TRUE(store->flush());
  // The next flush writes a complete map of eleven entries.
  EXPECT_EQ(decode_index(dir / "vectors.idx").size(), 11u);
}

TEST(MmapStorage, OpeningExistingFilesWritesNothing) {
  TempDir dir;
  // The directory exists but stays empty: open_existing creates no files.
  auto store = MmapStorage::open_existing(dir.path(), 3);
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ((*store)->len(), 0u);
  EXPECT_EQ(*(*store)->retrieve(1), std::nullopt);
  // The first write creates the files.
  ASSERT_TRUE((*store)->store(1, vector_for(1, 3)));
  // The first store creates the 16 MiB data file and a log holding one record of 13 + 12 bytes.
  EXPECT_EQ(fs::file_size(dir / "vectors.dat"), 16u * 1024 * 1024);
  EXPECT_EQ(fs::file_size(dir / "vectors.wal"), 13u + 12);
  EXPECT_EQ(**(*store)->retrieve(1), vector_for(1, 3));
}

// Whatever the record's size, a log append that fails (here: the log may not grow past a
// limit, as on a full disk) is the error of the `store` that appends it, and the vector
// is not stored. The record the failure tore stays in the file until the next store
// (here in a new instance) cuts it off.
TEST(MmapStorage, AFailedLogAppendIsReportedByItsStore) {
  for (std::size_t dimension : {std::size_t{4}, std::size_t{1536}}) {
    TempDir dir;
    // A log record is 13 header bytes plus 4 per value: 29 at dimension 4.
    const std::uint64_t record = 13 + 4 * dimension;
    auto end = testing::run_in_child([&] {
      auto store = MmapStorage::open(dir.path(), dimension);
      if (!store) return 1;
      for (std::uint64_t id = 0; id < 3; ++id) {
        if (!(*store)->store(id, vector_for(id, dimension))) return 2;
      }
      // The limit falls halfway through the fourth record: 3 × 29 + 14 = 101 bytes at dimension 4.
      testing::fail_past_file_size(3 * record + record / 2);
      auto failed = (*store)->store(3, vector_for(3, dimension));
      if (failed || failed.error().message() != "File too large") return 3;
      if ((*store)->len() != 3 || (*(*store)->retrieve(3)).has_value()) return 4;
      // After one failed append, later stores and the flush must also fail; the child exits 0 only
      // if both do.
      if ((*store)->store(4, vector_for(4, dimension))) return 5;  // a failed log stays failed
      return (*store)->flush() ? 6 : 0;
    });
    ASSERT_FALSE(end.killed) << dimension << ": " << end.describe();
    ASSERT_EQ(end.exit_code, 0) << dimension << ": " << end.describe();
    // The torn half record is still in the log after the child exits.
    EXPECT_EQ(fs::file_size(dir / "vectors.wal"), 3 * record + record / 2) << dimension;

    auto store = MmapStorage::open_existing(dir.path(), dimension);
    ASSERT_TRUE(store) << dimension;
    EXPECT_EQ(fs::file_size(dir / "vectors.wal"), 3 * record + record / 2) << dimension;
    // open_existing left the torn bytes in place. This store cuts them and appends a whole record,
    // leaving exactly four records.
    ASSERT_TRUE((*store)->store(3, vector_for(3, dimension)));
    EXPECT_EQ(fs::file_size(dir / "vectors.wal"), 4 * record) << dimension;
  }
}

TEST(MmapStorage, TheLoggedDimensionIsTheFirstRecords) {
  TempDir dir;
  // With no log file at all, the result is nullopt.
  EXPECT_EQ(*MmapStorage::logged_dimension(dir.path()), std::nullopt);
  {
    auto store = open_store(dir.path(), 6);
    EXPECT_EQ(*MmapStorage::logged_dimension(dir.path()), std::nullopt);  // empty log
    ASSERT_TRUE(store->store(9, vector_for(9, 6)));
  }
  // The first record holds 6 values, so the logged dimension is 6.
  EXPECT_EQ(*MmapStorage::logged_dimension(dir.path()), std::optional<std::size_t>(6));
  // A 13-byte header whose kind byte is 7 is not a store record, so reading the dimension fails
  // with InvalidData.
  write_bytes(dir / "vectors.wal", {7, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0});
  auto damaged = MmapStorage::logged_dimension(dir.path());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), io::IoErrorKind::InvalidData);
}

TEST(MmapStorage, OversizedDimensionIsRefused) {
  TempDir dir;
  // 2^30 values would make a single slot 4 GiB; the open refuses it as InvalidInput.
  auto store = MmapStorage::open(dir.path(), std::size_t{1} << 30);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), io::IoErrorKind::InvalidInput);
}

}  // namespace
}  // namespace corvane_core::storage
