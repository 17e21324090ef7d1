#include "corvane_core/storage/write_lock.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "corvane_core/io/codec.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace corvane_core::storage {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempDir;
using testing::file_bytes;

TEST(WriteLock, AWriterRenewsTheTokenThatTheNextOneFinds) {
  TempDir dir;
  std::uint64_t renewed = 0;
  {
    auto lock = WriteLock::acquire(dir.path());
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_EQ(lock->token(), 0u);  // the file is new
    auto token = lock->renew();
    ASSERT_TRUE(token);
    EXPECT_NE(*token, 0u);
    EXPECT_EQ(lock->token(), *token);
    renewed = *token;
  }
  io::ByteWriter expected;
  expected.put_u64(renewed);
  EXPECT_EQ(file_bytes(dir / "write.lock"), expected.bytes());
  auto next = WriteLock::acquire(dir.path());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->token(), renewed);
  EXPECT_NE(*next->renew(), renewed);
}

TEST(WriteLock, ObservingNeitherWaitsNorWrites) {
  TempDir dir;
  auto nothing = WriteLock::observe(dir.path());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->token, 0u);
  EXPECT_FALSE(nothing->held);
  EXPECT_FALSE(fs::exists(dir / "write.lock"));

  std::uint64_t token = 0;
  {
    auto lock = WriteLock::acquire(dir.path());
    ASSERT_TRUE(lock);
    token = *lock->renew();
    auto seen = WriteLock::observe(dir.path());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->token, token);
    EXPECT_TRUE(seen->held);
    // Observing did not take the lock from the holder, nor keep it.
    EXPECT_TRUE(WriteLock::observe(dir.path())->held);
  }
  auto after = WriteLock::observe(dir.path());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->token, token);
  EXPECT_FALSE(after->held);
  EXPECT_TRUE(WriteLock::acquire(dir.path()));
}

TEST(WriteLock, ASecondWriterWaitsForTheFirst) {
  TempDir dir;
  auto first = std::make_unique<WriteLock>(std::move(*WriteLock::acquire(dir.path())));
  const std::uint64_t token = *first->renew();
  std::atomic<bool> released{false};
  std::atomic<bool> released_when_acquired{false};
  std::uint64_t seen = 0;
  std::thread second([&] {
    auto lock = WriteLock::acquire(dir.path());
    released_when_acquired = released.load();
    if (lock) seen = lock->token();
  });
  // Give the second writer a chance to be waiting (it is fine if it is not yet).
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(released_when_acquired.load());
  EXPECT_EQ(seen, token);
}

TEST(WriteLock, AWaiterFindsTheCollectionDeletedOrMadeAnew) {
  for (bool made_anew : {false, true}) {
    TempDir dir;
    const fs::path collection = dir / "c";
    fs::create_directory(collection);
    auto first = std::make_unique<WriteLock>(std::move(*WriteLock::acquire(collection)));
    std::optional<io::IoResult<WriteLock>> waited;
    std::thread second([&] { waited.emplace(WriteLock::acquire(collection)); });
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    fs::remove_all(collection);
    std::uint64_t new_token = 0;
    if (made_anew) {  // whole at once: the waiter may look at any moment
      fs::create_directory(dir / "next");
      new_token = *WriteLock::acquire(dir / "next")->renew();
      fs::rename(dir / "next", collection);
    }
    first.reset();
    second.join();
    if (made_anew) {
      // The lock of the directory now in place, with its token.
      ASSERT_TRUE(*waited) << waited->error().message();
      EXPECT_EQ((*waited)->token(), new_token);
      EXPECT_TRUE(WriteLock::observe(collection)->held);
    } else {
      ASSERT_FALSE(*waited);
      EXPECT_EQ(waited->error().kind(), io::IoErrorKind::NotFound);
      EXPECT_FALSE(fs::exists(collection));
    }
  }
}

}  // namespace
}  // namespace corvane_core::storage
