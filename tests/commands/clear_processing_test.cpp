// clear_site_processing through the dispatcher: its three deletions are one transaction,
// so a step that fails leaves the chunks, their vectors and the posts' hashes as they were.
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "commands/process.h"

namespace tavrin::commands {
namespace {

class ClearProcessingTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_process_commands(registry_);
    site_id_ = add_site(wp_);
    // Two processed posts: hashes, chunks and one stored vector per chunk.
    for (int post = 1; post <= 2; ++post) {
      const std::string id = std::to_string(post);
      exec("INSERT INTO posts (id, site_id, type, title, permalink, content_raw, word_count, content_hash) VALUES (" +
           id + ", '" + site_id_ + "', 'post', 'P', 'https://x/" + id + "', '<p>x</p>', 1, 'hash-" + id + "')");
      for (int index = 0; index < 2; ++index) {
        storage::models::Chunk chunk{site_id_ + "_" + id + "_" + std::to_string(index), site_id_, post, index,
                                     std::nullopt, "text", "h", 1, std::nullopt, std::nullopt, std::nullopt, "t"};
        ASSERT_TRUE(db_->create_chunk(chunk));
        ASSERT_TRUE(db_->create_chunk_embedding({chunk.id, {0.5f, 0.25f}, "m", 2, "t"}));
      }
    }
  }

  // Chunks, stored vectors and posts still holding a hash.
  std::tuple<std::int64_t, std::int64_t, std::int64_t> rows() {
    return {count("SELECT COUNT(*) FROM chunks"), count("SELECT COUNT(*) FROM chunk_embeddings"),
            count("SELECT COUNT(*) FROM posts WHERE content_hash IS NOT NULL")};
  }

  tavrin::testing::FakeWordPress wp_;
  std::string site_id_;
};

TEST_F(ClearProcessingTest, AFailedStepLeavesEverythingAsItWas) {
  ASSERT_EQ(rows(), std::make_tuple(4, 4, 2));
  // The last step fails after the chunks and their vectors were deleted inside the transaction.
  exec("CREATE TRIGGER keep_hashes BEFORE UPDATE OF content_hash ON posts "
       "BEGIN SELECT RAISE(ABORT, 'hashes are pinned'); END");
  auto cleared = invoke("clear_site_processing", {{"siteId", site_id_}});
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "Database error: hashes are pinned");
  EXPECT_EQ(rows(), std::make_tuple(4, 4, 2));

  exec("DROP TRIGGER keep_hashes");
  EXPECT_TRUE(invoke_ok("clear_site_processing", {{"siteId", site_id_}}).is_null());
  EXPECT_EQ(rows(), std::make_tuple(0, 0, 0));
}

}  // namespace
}  // namespace tavrin::commands
