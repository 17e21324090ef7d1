#include "corvane_core/storage/payload_log_format.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "corvane_core/io/codec.h"
#include "corvane_core/storage/log_payload.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace corvane_core::storage {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempDir;
using testing::store_record;
using testing::write_bytes;

struct SnapshotFields {
  std::uint64_t covered = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
  std::uint64_t count_override = std::numeric_limits<std::uint64_t>::max();
  std::uint8_t version = 1;
  std::string magic = "CSNP";
};

// A snapshot file with a correct CRC over whatever these fields say.
std::vector<std::uint8_t> snapshot_bytes(const SnapshotFields& fields) {
  io::ByteWriter writer;
  writer.write_raw(fields.magic.data(), fields.magic.size());
  writer.put_u8(fields.version);
  writer.put_u64(fields.covered);
  writer.put_u64(fields.count_override != std::numeric_limits<std::uint64_t>::max() ? fields.count_override
                                                                                    : fields.entries.size());
  for (auto [id, position] : fields.entries) {
    writer.put_u64(id);
    writer.put_u64(position);
  }
  auto bytes = writer.take();
  io::ByteWriter crc;
  crc.put_u32(io::crc32_ieee(bytes));
  bytes.insert(bytes.end(), crc.bytes().begin(), crc.bytes().end());
  return bytes;
}

TEST(PayloadSnapshot, ValidSnapshotGivesItsMapAndPosition) {
  TempDir dir;
  write_bytes(dir / "s", snapshot_bytes({.covered = 100, .entries = {{1, 9}, {2, 30}, {1, 50}}}));
  auto snapshot = load_snapshot(dir / "s");
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  EXPECT_EQ(snapshot->covered_position, 100u);
  EXPECT_EQ(snapshot->positions, (PayloadPositions{{1, 50}, {2, 30}}));  // the later entry wins
  EXPECT_EQ(fs::file_size(dir / "s"), 25u + 16 * 3);
}

TEST(PayloadSnapshot, InvalidSnapshotsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  auto flipped = [](std::vector<std::uint8_t> bytes, std::size_t at) {
    bytes[at] ^= 0x10;
    return bytes;
  };
  auto with_extra_byte = [](std::vector<std::uint8_t> bytes) {
    bytes.push_back(0);
    return bytes;
  };
  const auto good = snapshot_bytes({.covered = 100, .entries = {{1, 9}}});
  const std::vector<Case> cases = {
      {"24 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 24), "Snapshot too small"},
      {"magic", snapshot_bytes({.covered = 100, .entries = {{1, 9}}, .magic = "CSNQ"}), "Invalid magic"},
      {"version", snapshot_bytes({.covered = 100, .entries = {{1, 9}}, .version = 2}), "Unsupported version"},
      {"huge count", snapshot_bytes({.covered = 100, .entries = {{1, 9}}, .count_override = 1ull << 60}),
       "Entry count exceeds data size"},
      {"largest count",
       snapshot_bytes({.covered = 100, .entries = {}, .count_override = std::numeric_limits<std::uint64_t>::max() - 1}),
       "Entry count exceeds data size"},
      {"stray byte", with_extra_byte(good), "Size mismatch"},
      {"bit flip in an entry", flipped(good, 25), "CRC mismatch"},
      {"bit flip in the CRC", flipped(good, good.size() - 1), "CRC mismatch"},
      {"entry past the covered log", snapshot_bytes({.covered = 100, .entries = {{1, 97}}}),
       "Snapshot entry out of range"},
      {"entry before any length field", snapshot_bytes({.covered = 100, .entries = {{1, 3}}}),
       "Snapshot entry out of range"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_bytes(dir / "s", c.bytes);
    auto snapshot = load_snapshot(dir / "s");
    ASSERT_FALSE(snapshot) << c.name;
    EXPECT_EQ(snapshot.error().message(), c.text) << c.name;
    EXPECT_EQ(snapshot.error().kind(), io::IoErrorKind::InvalidData) << c.name;
  }
  TempDir dir;
  auto missing = load_snapshot(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No snapshot");
  EXPECT_EQ(missing.error().kind(), io::IoErrorKind::NotFound);
}

class SnapshotAtOpen : public ::testing::Test {
 protected:
  // Three records; the snapshot covers the first two but names only the first, so a
  // used snapshot shows as id 2 missing.
  void SetUp() override {
    const auto first = store_record(1, R"("one")");
    const auto second = store_record(2, R"("two")");
    covered_ = first.size() + second.size();
    std::vector<std::uint8_t> log = first;
    log.insert(log.end(), second.begin(), second.end());
    const auto third = store_record(3, R"("three")");
    log.insert(log.end(), third.begin(), third.end());
    write_bytes(dir_ / "payloads.log", log);
  }

  std::vector<std::uint64_t> ids_after_open() {
    auto store = LogPayloadStorage::open(dir_.path());
    EXPECT_TRUE(store);
    if (!store) return {};
    auto ids = (*store)->ids();
    std::sort(ids.begin(), ids.end());
    if (std::find(ids.begin(), ids.end(), 1u) != ids.end()) {
      EXPECT_EQ(**(*store)->retrieve(1), "one");
    }
    return ids;
  }

  TempDir dir_;
  std::uint64_t covered_ = 0;
};

TEST_F(SnapshotAtOpen, ValidSnapshotIsTheStartOfReplay) {
  write_bytes(dir_ / "payloads.snapshot", snapshot_bytes({.covered = covered_, .entries = {{1, 9}}}));
  EXPECT_EQ(ids_after_open(), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(SnapshotAtOpen, UnusableSnapshotMeansReplayFromTheStart) {
  auto corrupt = snapshot_bytes({.covered = covered_, .entries = {{1, 9}}});
  corrupt[20] ^= 1;
  const std::vector<std::vector<std::uint8_t>> unusable = {
      corrupt,
      snapshot_bytes({.covered = 1000, .entries = {{1, 9}}}),  // covers more than the log holds
      {'C', 'S', 'N', 'P'},
  };
  for (const auto& snapshot : unusable) {
    write_bytes(dir_ / "payloads.snapshot", snapshot);
    EXPECT_EQ(ids_after_open(), (std::vector<std::uint64_t>{1, 2, 3}));
  }
}

TEST(PayloadReplay, StopsAtTheGivenLength) {
  TempDir dir;
  auto log = store_record(1, "1");
  const std::uint64_t first = log.size();
  auto second = store_record(2, "2");
  log.insert(log.end(), second.begin(), second.end());
  write_bytes(dir / "log", log);

  auto replayed = replay_wal_from(dir / "log", {}, 0, first);
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->positions, (PayloadPositions{{1, 9}}));
  EXPECT_EQ(replayed->end, first);

  auto from_second = replay_wal_from(dir / "log", {{7, 9}}, first, log.size());
  ASSERT_TRUE(from_second);
  EXPECT_EQ(from_second->positions, (PayloadPositions{{7, 9}, {2, first + 9}}));

  auto nothing = replay_wal_from(dir / "log", {{7, 9}}, log.size(), log.size());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->positions, (PayloadPositions{{7, 9}}));
  EXPECT_EQ(nothing->end, log.size());
}

// A failing read is an error, never taken for the end of the log (a directory opens for
// reading but every read of it fails).
TEST(PayloadReplay, ReadFailureIsAnError) {
  TempDir dir;
  fs::create_directory(dir / "log");
  for (int i = 0; i < 50; ++i) std::ofstream(dir / "log" / ("entry-" + std::to_string(i))) << "x";
  auto replayed = replay_wal_from(dir / "log", {}, 0, 4096);
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().message(), "Is a directory");
}

}  // namespace
}  // namespace corvane_core::storage
