/*
 * Tests the append-only payload log in payloads.log. Each store appends a 13-byte header (a kind
 * byte, a u64 id and a u32 length) followed by the compact JSON text. Each delete is a 9-byte
 * record held in a buffer until flush. Opening replays the log into an id map in which the later
 * record for an id wins, and it refuses an unknown record kind. Child processes from
 * child_process.h kill or limit the writer at a chosen byte to check what a crash or a full disk
 * leaves behind.
 */
#include "corvane_core/storage/log_payload.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "child_process.h"
#include "corvane_core/io/codec.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace corvane_core::storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::TempDir;
using testing::concat;
using testing::delete_record;
using testing::file_bytes;
using testing::store_record;
using testing::write_bytes;

// Returns null after a failed expectation so the caller's ASSERT_TRUE stops the test. gtest
// evaluates the streamed message only on failure, so error() is not read when the open succeeds.
std::unique_ptr<LogPayloadStorage> open_store(const fs::path& dir) {
  auto store = LogPayloadStorage::open(dir);
  EXPECT_TRUE(store) << store.error().message();
  return store ? std::move(*store) : nullptr;
}

// The tests do not rely on the order of ids(); sorting lets it compare equal to a literal list.
std::vector<std::uint64_t> sorted_ids(const LogPayloadStorage& store) {
  auto ids = store.ids();
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The text length 20 + id % 7 makes records differ in size; id 9, for example, gets 22 characters.
json payload_for(std::uint64_t id) { return json{{"chunk", id}, {"text", std::string(20 + id % 7, 'x')}}; }

TEST(LogPayloadStorage, NewDirectoryGetsAnEmptyLog) {
  TempDir dir;
  auto store = open_store(dir / "c");
  ASSERT_TRUE(store);
  EXPECT_TRUE(fs::exists(dir / "c" / "payloads.log"));
  EXPECT_EQ(fs::file_size(dir / "c" / "payloads.log"), 0u);
  EXPECT_TRUE(store->ids().empty());
  // An unknown id is a successful read of nullopt, not an error.
  EXPECT_EQ(*store->retrieve(1), std::nullopt);
}

TEST(LogPayloadStorage, StoreWritesCompactJsonWithSortedKeys) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->store(7, json::parse(R"({ "z": [true, null], "a": "é", "m": {"y": 1, "b": 2.5} })")));
  // Keys come out sorted at every level with no spaces, and é stays as its UTF-8 bytes rather than
  // an escape.
  EXPECT_EQ(file_bytes(dir / "payloads.log"), store_record(7, R"({"a":"é","m":{"b":2.5,"y":1},"z":[true,null]})"));
}

TEST(LogPayloadStorage, PayloadsRoundTripThroughReopen) {
  TempDir dir;
  const std::vector<std::pair<std::uint64_t, json>> payloads = {
      {0, json::object()},
      {1, nullptr},  // a null payload is a payload
      {2, json::array({1, "two", 3.5})},
      {3, "just text"},
      {std::numeric_limits<std::uint64_t>::max(), payload_for(9)},
      {5, json{{"text", std::string(20000, 'q')}}},  // larger than the write buffer
  };
  {
    auto store = open_store(dir.path());
    for (const auto& [id, payload] : payloads) ASSERT_TRUE(store->store(id, payload));
    // Read back by the same instance, records appended after it opened its reader.
    for (const auto& [id, payload] : payloads) EXPECT_EQ(**store->retrieve(id), payload) << id;
  }
  // A fresh instance rebuilds every mapping from the file alone, including id 2^64 - 1 and the
  // 20000-byte payload.
  auto store = open_store(dir.path());
  for (const auto& [id, payload] : payloads) EXPECT_EQ(**store->retrieve(id), payload) << id;
  EXPECT_EQ(store->ids().size(), payloads.size());
}

TEST(LogPayloadStorage, StoringAgainMapsTheIdToTheNewRecordAndKeepsTheOld) {
  TempDir dir;
  {
    auto store = open_store(dir.path());
    ASSERT_TRUE(store->store(5, json{{"v", 1}}));
    ASSERT_TRUE(store->store(5, json{{"v", 2}}));
  }
  // Both records stay in the file, and the map points at the later one.
  EXPECT_EQ(file_bytes(dir / "payloads.log"), concat({store_record(5, R"({"v":1})"), store_record(5, R"({"v":2})")}));
  auto store = open_store(dir.path());
  EXPECT_EQ(**store->retrieve(5), (json{{"v", 2}}));
  EXPECT_EQ(sorted_ids(*store), std::vector<std::uint64_t>{5});
}

TEST(LogPayloadStorage, DeleteIsBufferedAndReplayed) {
  TempDir dir;
  {
    auto store = open_store(dir.path());
    ASSERT_TRUE(store->store(5, json{{"v", 1}}));
    ASSERT_TRUE(store->store(6, json{{"v", 2}}));
    ASSERT_TRUE(store->remove(5));
    ASSERT_TRUE(store->remove(99));  // logged even without a payload
    EXPECT_EQ(*store->retrieve(5), std::nullopt);
    // The file holds two store records of 13 + 7 bytes, since {"v":1} and {"v":2} are 7 bytes
    // each. The deletes are not in it yet, although retrieve already hides id 5.
    EXPECT_EQ(fs::file_size(dir / "payloads.log"), 2u * (13 + 7));  // still buffered
    ASSERT_TRUE(store->flush());
    // Flushing adds the two 9-byte delete records, including the one for id 99.
    EXPECT_EQ(fs::file_size(dir / "payloads.log"), 2u * (13 + 7) + 2 * 9);
  }
  auto store = open_store(dir.path());
  EXPECT_EQ(sorted_ids(*store), std::vector<std::uint64_t>{6});
  // A store after a delete lands behind the delete records.
  ASSERT_TRUE(store->store(5, json{{"v", 3}}));
  // The log now reads store 5, store 6, delete 5, delete 99, store 5, so replay ends with id 5
  // holding {"v":3}.
  auto reopened = open_store(dir.path());
  EXPECT_EQ(**reopened->retrieve(5), (json{{"v", 3}}));
}

TEST(LogPayloadStorage, DeleteLostInACrashBringsThePayloadBack) {
  TempDir dir;
  // The child dies with the delete of id 5 still in its buffer, so the file holds only the store
  // record.
  auto end = testing::run_in_child([&] {
    auto store = LogPayloadStorage::open(dir.path());
    if (!store || !(*store)->store(5, json{{"v", 1}}) || !(*store)->remove(5)) return 1;
    ::raise(SIGKILL);  // before any flush, store or close
    return 99;
  });
  ASSERT_TRUE(end.killed) << end.describe();
  auto store = open_store(dir.path());
  EXPECT_EQ(**store->retrieve(5), (json{{"v", 1}}));
}

TEST(LogPayloadStorage, UnrenderablePayloadWritesNothing) {
  TempDir dir;
  auto store = open_store(dir.path());
  // "\xff\xfe" is not valid UTF-8, so the JSON cannot be rendered. store reports InvalidData and
  // leaves nothing buffered: flushing keeps the file empty.
  auto stored = store->store(1, json{{"text", std::string("\xff\xfe")}});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), io::IoErrorKind::InvalidData);
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(fs::file_size(dir / "payloads.log"), 0u);
  EXPECT_TRUE(store->ids().empty());
}

TEST(LogPayloadStorage, UnparsablePayloadFailsOnlyItsRead) {
  TempDir dir;
  // Written directly, so a record whose text is not JSON sits before a valid one.
  write_bytes(dir / "payloads.log", concat({store_record(1, "{broken"), store_record(2, "[2]")}));
  auto store = open_store(dir.path());
  // The open succeeded although id 1's text is not JSON; the failure shows up only when that
  // payload is read.
  auto broken = store->retrieve(1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), io::IoErrorKind::InvalidData);
  EXPECT_EQ(**store->retrieve(2), json::array({2}));
}

// A crash can cut the last record anywhere (and a record another instance is appending
// looks the same). Whatever was cut, the records before it are all read back and the cut
// record is as if never written (its id keeps its previous payload). Opening leaves the
// file alone; the next append cuts the torn record off, and the log goes on cleanly.
TEST(LogPayloadStorage, RecordCutShortAtTheEndIsDropped) {
  // The delete of id 1 leaves id 2, holding {"v":2}, as the only live id before the last record.
  const auto earlier = concat({store_record(1, R"({"v":1})"), store_record(2, R"({"v":2})"), delete_record(1)});
  const auto last = store_record(2, R"({"v":"new"})");
  // cut runs from 0 (none of the last record written) to one byte short of the whole record,
  // covering a partial header, a whole header and a partial payload.
  for (std::size_t cut = 0; cut < last.size(); ++cut) {
    TempDir dir;
    const auto torn = concat({earlier, std::vector<std::uint8_t>(last.begin(), last.begin() + cut)});
    write_bytes(dir / "payloads.log", torn);
    {
      // open_existing writes nothing, so the file can then be compared byte for byte with what was
      // written.
      auto opened = LogPayloadStorage::open_existing(dir.path());
      ASSERT_TRUE(opened) << "cut at " << cut << ": " << opened.error().message();
      auto& store = *opened;
      EXPECT_EQ(sorted_ids(*store), std::vector<std::uint64_t>{2}) << "cut at " << cut;
      EXPECT_EQ(**store->retrieve(2), (json{{"v", 2}})) << "cut at " << cut;
      EXPECT_EQ(file_bytes(dir / "payloads.log"), torn) << "cut at " << cut;
      ASSERT_TRUE(store->store(3, json{{"v", 3}}));
      // The append first removes the torn bytes, so the new record follows earlier directly.
      EXPECT_EQ(file_bytes(dir / "payloads.log"), concat({earlier, store_record(3, R"({"v":3})")}))
          << "cut at " << cut;
      EXPECT_EQ(**store->retrieve(3), (json{{"v", 3}})) << "cut at " << cut;
    }
    auto store = open_store(dir.path());
    EXPECT_EQ(sorted_ids(*store), (std::vector<std::uint64_t>{2, 3})) << "cut at " << cut;
    EXPECT_EQ(**store->retrieve(3), (json{{"v", 3}})) << "cut at " << cut;
  }
}

// The last record's length field claims the largest u32 but only one payload byte follows. It must
// count as a cut record and not be read to that length.
TEST(LogPayloadStorage, HugeLengthInTheLastRecordIsACutRecord) {
  TempDir dir;
  io::ByteWriter hostile;
  hostile.put_u8(1);
  hostile.put_u64(8);
  hostile.put_u32(std::numeric_limits<std::uint32_t>::max());
  hostile.put_u8('{');
  write_bytes(dir / "payloads.log", concat({store_record(1, "1"), hostile.bytes()}));
  auto store = std::move(*LogPayloadStorage::open_existing(dir.path()));
  EXPECT_EQ(sorted_ids(*store), std::vector<std::uint64_t>{1});
  // 13 + 1 bytes is the complete record for id 1; the open keeps the extra bytes in place.
  EXPECT_EQ(fs::file_size(dir / "payloads.log"), 13u + 1 + hostile.bytes().size());
  // prepare_append cuts the torn tail, here back to the end of the last complete record.
  ASSERT_TRUE(store->prepare_append());
  EXPECT_EQ(fs::file_size(dir / "payloads.log"), 13u + 1);
}

TEST(LogPayloadStorage, OpeningExistingFilesWritesNothing) {
  TempDir dir;
  // The directory does not exist. open_existing still succeeds with an empty map and creates
  // nothing, not even on flush.
  auto store = LogPayloadStorage::open_existing(dir / "c");
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_FALSE(fs::exists(dir / "c"));
  EXPECT_TRUE((*store)->ids().empty());
  EXPECT_TRUE((*store)->flush());
  EXPECT_FALSE(fs::exists(dir / "c"));
  // Once the directory exists, the first store creates payloads.log holding just its record.
  fs::create_directory(dir / "c");
  ASSERT_TRUE((*store)->store(4, json{{"v", 4}}));
  EXPECT_EQ(file_bytes(dir / "c" / "payloads.log"), store_record(4, R"({"v":4})"));
  EXPECT_EQ(**(*store)->retrieve(4), (json{{"v", 4}}));
}

TEST(LogPayloadStorage, UnknownRecordKindFailsTheOpen) {
  // A kind byte other than the record kinds fails the whole open, even with a valid record after
  // it.
  for (std::uint8_t kind : {0, 3, 0xFF}) {
    TempDir dir;
    write_bytes(dir / "payloads.log", concat({store_record(1, "1"), {kind, 0, 0}, store_record(2, "2")}));
    auto store = LogPayloadStorage::open(dir.path());
    ASSERT_FALSE(store) << int{kind};
    EXPECT_EQ(store.error().kind(), io::IoErrorKind::InvalidData);
    EXPECT_EQ(store.error().message(), "Unknown marker");
    EXPECT_EQ(fs::file_size(dir / "payloads.log"), 13u + 1 + 3 + 13 + 1);  // left as it was
  }
}

// Damaged logs (random bytes overwritten, seeded): opening and reading back every id
// either works or fails with an error, and never reads outside what the file holds (the
// sanitizer build checks the latter).
TEST(LogPayloadStorage, RandomlyDamagedLogsFailCleanly) {
  // Twelve store records cover ids 0 to 4. Ids 3, 7 and 11 each add a delete, for ids 3, 2 and 1.
  std::vector<std::uint8_t> log;
  for (std::uint64_t id = 0; id < 12; ++id) {
    log = concat({log, store_record(id % 5, payload_for(id).dump()), id % 4 == 3 ? delete_record(id % 5)
                                                                              : std::vector<std::uint8_t>{}});
  }
  // A fixed seed gives the same damage on every run.
  std::mt19937 rng(20240601);
  int opened = 0;
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    auto damaged = log;
    // One to four bytes at random positions take random values.
    for (int hits = 1 + static_cast<int>(rng() % 4); hits > 0; --hits) {
      damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    }
    // Every third round also cuts the file to a random shorter length, possibly to zero bytes.
    if (round % 3 == 0) damaged.resize(rng() % damaged.size());
    TempDir dir;
    write_bytes(dir / "payloads.log", damaged);
    auto store = LogPayloadStorage::open(dir.path());
    // A refused open may only come from an unknown kind byte. Any other damage has to be absorbed
    // as a cut record or as a payload that fails its own read.
    if (!store) {
      ++refused;
      EXPECT_EQ(store.error().message(), "Unknown marker");
      continue;
    }
    ++opened;
    for (std::uint64_t id : (*store)->ids()) {
      auto payload = (*store)->retrieve(id);
      if (!payload) {
        // Damaged payload text fails as InvalidData, never as another kind.
        EXPECT_EQ(payload.error().kind(), io::IoErrorKind::InvalidData) << payload.error().message();
      }
    }
  }
  // The damage reached both outcomes.
  EXPECT_GT(opened, 10);
  EXPECT_GT(refused, 10);
}

// Crash simulations: a child appends through the store and is killed in the middle of the
// write of one record, at a chosen byte of it.
TEST(LogPayloadStorage, CrashInTheMiddleOfAnAppendLosesOnlyThatRecord) {
  const std::string big(10000, 'b');  // goes out in more than one write
  const json replacement = json{{"text", big}};
  // record_bytes is the 13-byte header plus the replacement's compact JSON.
  const std::uint64_t record_bytes = 13 + replacement.dump().size();
  std::uint64_t clean = 0;
  // clean is the file length after the twenty stores: each record is 13 bytes plus its payload
  // text.
  for (std::uint64_t id = 0; id < 20; ++id) clean += 13 + payload_for(id).dump().size();
  // The cuts fall at 0 before the record, 1 after the kind byte, 6 inside the id, 11 inside the
  // length field and 13 after the whole header. The last two fall halfway through the record and
  // one byte short of its end.
  for (std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{6}, std::uint64_t{11},
                            std::uint64_t{13}, record_bytes / 2, record_bytes - 1}) {
    TempDir dir;
    auto end = testing::run_in_child([&] {
      auto store = LogPayloadStorage::open(dir.path());
      if (!store) return 1;
      for (std::uint64_t id = 0; id < 20; ++id) {
        if (!(*store)->store(id, payload_for(id))) return 2;
      }
      // The limit is set only after the twenty records are in the file, so only the replacement's
      // writes can cross it.
      testing::kill_at_file_size(clean + cut);
      (void)(*store)->store(4, replacement);
      return 99;  // not reached: the write was cut
    });
    ASSERT_TRUE(end.killed) << "cut " << cut << ": " << end.describe();
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_EQ(fs::file_size(dir / "payloads.log"), clean + cut);  // the torn record as the crash left it

    auto opened = LogPayloadStorage::open_existing(dir.path());
    ASSERT_TRUE(opened) << "cut " << cut << ": " << opened.error().message();
    auto& store = *opened;
    EXPECT_EQ(fs::file_size(dir / "payloads.log"), clean + cut);  // opening cuts nothing
    // Id 4 still reads its first payload, because the torn replacement never took effect.
    EXPECT_EQ(store->ids().size(), 20u);
    for (std::uint64_t id = 0; id < 20; ++id) EXPECT_EQ(**store->retrieve(id), payload_for(id)) << "cut " << cut;
    // Storing again cuts the torn bytes first, so the file ends one whole replacement record after
    // the clean ones.
    ASSERT_TRUE(store->store(4, replacement));
    EXPECT_EQ(fs::file_size(dir / "payloads.log"), clean + record_bytes);
    auto reopened = open_store(dir.path());
    EXPECT_EQ(**reopened->retrieve(4), replacement) << "cut " << cut;
    EXPECT_EQ(**reopened->retrieve(19), payload_for(19)) << "cut " << cut;
  }
}

}  // namespace
}  // namespace corvane_core::storage
