/*
 * Database tests for chunk rows, their stored embedding vectors and the existing links between
 * posts, each run on a fresh DbTest fixture whose SetUp adds the sites first. chunk(site, post,
 * index) builds rows whose ids read site_post_index, as the expected values show, and embedding()
 * builds a vector row. The tests pin down list order, upsert rules (a rewritten chunk or repeated
 * link keeps its first id and creation time), deletes that take dependent vectors along, and that
 * a chunk's embedded mark and its vector row are tracked separately.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db_fixture.h"

namespace tavrin::storage::db::testing {
namespace {

class ChunksTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
    add_site("s2");
  }

  // The dimension is taken from the vector's length, so {1, 2} gives 2; the creation time is
  // fixed.
  models::ChunkEmbedding embedding(const std::string& chunk_id, std::vector<float> vector,
                                   const std::string& model = "m") {
    auto dimension = static_cast<std::int32_t>(vector.size());
    return {chunk_id, std::move(vector), model, dimension, "2026-01-01T00:00:00+00:00"};
  }

  // Keeps the order the database returned, so order checks compare these lists directly.
  static std::vector<std::string> ids(const std::vector<models::Chunk>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) out.push_back(c.id);
    return out;
  }
};

TEST_F(ChunksTest, ListsAreOrderedByPostThenIndex) {
  // Inserted out of order; the expected list shows sorting by post, then by chunk index, with site
  // s2's chunk left out.
  for (auto [post, index] : {std::pair{2, 1}, {1, 1}, {2, 0}, {1, 0}}) ASSERT_TRUE(db_->create_chunk(chunk("s1", post, index)));
  ASSERT_TRUE(db_->create_chunk(chunk("s2", 1, 0)));
  EXPECT_EQ(ids(db_->get_chunks_for_site("s1").value()),
            (std::vector<std::string>{"s1_1_0", "s1_1_1", "s1_2_0", "s1_2_1"}));
  // The chunk read back compares equal to the one built, so every field round-trips.
  EXPECT_EQ(db_->get_chunks_for_site("s1").value()[0], chunk("s1", 1, 0));
}

TEST_F(ChunksTest, RewritingAChunkKeepsItsIdAndEmbeddingState) {
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 0)));
  ASSERT_TRUE(db_->update_chunk_embedding_status("s1_1_0", "model-a", "2026-05-05T00:00:00+00:00"));
  auto rewritten = chunk("s1", 1, 0);
  rewritten.id = "other-id";
  rewritten.content = "new content";
  rewritten.heading = std::nullopt;
  rewritten.word_count = 9;
  rewritten.token_count = std::nullopt;
  rewritten.created_at = "2027-01-01T00:00:00+00:00";
  // Same site, post and index with a new id and creation time: the existing row is updated in
  // place, keeping the first id, created_at and embedding mark, while content fields, including
  // cleared optional ones, are replaced.
  ASSERT_TRUE(db_->create_chunk(rewritten));

  auto chunks = db_->get_chunks_for_site("s1").value();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, "s1_1_0");
  EXPECT_EQ(chunks[0].content, "new content");
  EXPECT_EQ(chunks[0].heading, std::nullopt);
  EXPECT_EQ(chunks[0].word_count, 9);
  EXPECT_EQ(chunks[0].token_count, std::nullopt);
  EXPECT_EQ(chunks[0].embedding_model, "model-a");
  EXPECT_EQ(chunks[0].embedded_at, "2026-05-05T00:00:00+00:00");
  EXPECT_EQ(chunks[0].created_at, "2026-01-01T00:00:00+00:00");
}

TEST_F(ChunksTest, UnembeddedFollowsTheChunkMarkNotTheVectorRow) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, i)));
  ASSERT_TRUE(db_->create_chunk_embedding(embedding("s1_1_0", {1, 2})));  // vector stored, chunk not marked
  ASSERT_TRUE(db_->update_chunk_embedding_status("s1_1_1", "m", "2026-01-01T00:00:00+00:00"));
  // Only s1_1_1 is marked, so the unembedded list is s1_1_0 and s1_1_2, even though s1_1_0 has a
  // stored vector.
  EXPECT_EQ(ids(db_->get_unembedded_chunks("s1").value()), (std::vector<std::string>{"s1_1_0", "s1_1_2"}));
}

TEST_F(ChunksTest, IndexableChunksAreMarkedWithAStoredVectorAndPost) {
  ASSERT_TRUE(db_->upsert_post(post("s1", 1)));
  ASSERT_TRUE(db_->upsert_post(post("s2", 1)));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, i)));
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 9, 0)));  // its post is gone
  ASSERT_TRUE(db_->create_chunk(chunk("s2", 1, 0)));  // another site's
  // vector stores an embedding row and marked sets the chunk's embedding model and time; the two
  // are applied independently to build each case.
  auto mark = [&](const std::string& id, bool vector, bool marked) {
    if (vector) {
      ASSERT_TRUE(db_->create_chunk_embedding(embedding(id, {1, 2})));
    }
    if (marked) {
      ASSERT_TRUE(db_->update_chunk_embedding_status(id, "m", "2026-01-01T00:00:00+00:00"));
    }
  };
  mark("s1_1_0", true, true);
  mark("s1_1_1", true, true);
  mark("s1_1_2", true, false);  // stored but not marked
  mark("s1_1_3", false, true);  // marked without a vector
  mark("s1_9_0", true, true);
  mark("s2_1_0", true, true);
  // Of s1's chunks only 1_0 and 1_1 have a vector, a mark and an existing post; 1_2, 1_3 and 9_0
  // each lack one of these, giving 2.
  EXPECT_EQ(db_->count_indexable_chunks("s1").value(), 2);
  EXPECT_EQ(db_->count_indexable_chunks("s2").value(), 1);
  // An unknown site counts zero rather than failing.
  EXPECT_EQ(db_->count_indexable_chunks("nobody").value(), 0);
}

TEST_F(ChunksTest, DeletingAPostsChunksTakesTheirEmbeddings) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, i)));
    ASSERT_TRUE(db_->create_chunk_embedding(embedding(chunk("s1", 1, i).id, {float(i)})));
  }
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 2, 0)));
  ASSERT_TRUE(db_->create_chunk_embedding(embedding("s1_2_0", {5})));

  // Deleting post 1's chunks removes their vectors too, while post 2's chunk keeps its own.
  ASSERT_TRUE(db_->delete_chunks_for_post("s1", 1));
  EXPECT_EQ(db_->get_chunk_embedding("s1_1_0").value(), std::nullopt);
  EXPECT_EQ(db_->get_chunk_embedding("s1_1_1").value(), std::nullopt);
  EXPECT_TRUE(db_->get_chunk_embedding("s1_2_0").value().has_value());
  EXPECT_EQ(ids(db_->get_chunks_for_site("s1").value()), (std::vector<std::string>{"s1_2_0"}));

  ASSERT_TRUE(db_->delete_chunks_for_site("s1"));
  // The site-wide delete leaves no vector rows behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 0);
}

TEST_F(ChunksTest, StoringAnEmbeddingAgainReplacesItWhole) {
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 0)));
  ASSERT_TRUE(db_->create_chunk_embedding(embedding("s1_1_0", {1, 2, 3}, "small")));
  auto second = embedding("s1_1_0", {4, 5}, "large");
  second.created_at = "2026-06-06T00:00:00+00:00";
  // One row per chunk: the second store replaces vector, model, dimension and creation time, so
  // the three floats from small become the two from large.
  ASSERT_TRUE(db_->create_chunk_embedding(second));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings"), 1);
  auto stored = db_->get_chunk_embedding("s1_1_0").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->embedding, (std::vector<float>{4, 5}));
  EXPECT_EQ(stored->model, "large");
  EXPECT_EQ(stored->dimension, 2);
  EXPECT_EQ(stored->created_at, "2026-06-06T00:00:00+00:00");
}

TEST_F(ChunksTest, SiteEmbeddingsAreOnlyThatSitesAndDeletingThemKeepsTheMarks) {
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 0)));
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 1)));
  ASSERT_TRUE(db_->create_chunk(chunk("s2", 1, 0)));
  for (const auto* id : {"s1_1_0", "s1_1_1", "s2_1_0"}) {
    ASSERT_TRUE(db_->create_chunk_embedding(embedding(id, {1})));
    ASSERT_TRUE(db_->update_chunk_embedding_status(id, "m", "2026-01-01T00:00:00+00:00"));
  }
  auto site_vectors = db_->get_embeddings_for_site("s1").value();
  std::vector<std::string> chunk_ids;
  for (const auto& e : site_vectors) chunk_ids.push_back(e.chunk_id);
  // Sorted because only the set of chunk ids is under test, not the order the query returns.
  std::sort(chunk_ids.begin(), chunk_ids.end());
  EXPECT_EQ(chunk_ids, (std::vector<std::string>{"s1_1_0", "s1_1_1"}));

  ASSERT_TRUE(db_->delete_embeddings_for_site("s1"));
  EXPECT_TRUE(db_->get_embeddings_for_site("s1").value().empty());
  EXPECT_EQ(db_->get_embeddings_for_site("s2").value().size(), 1u);
  // The vectors are gone but the marks remain, so the chunks do not come back as unembedded.
  EXPECT_TRUE(db_->get_unembedded_chunks("s1").value().empty()) << "the chunks keep their embedding marks";
}

class LinksTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
  }

  static models::ExistingLink link(const std::string& id, std::int64_t source, std::optional<std::int64_t> target,
                                   const std::string& url, const std::string& anchor) {
    // is_internal follows whether a target post is given.
    return {id, "s1", source, target, url, anchor, target.has_value(), "2026-01-01T00:00:00+00:00"};
  }

  struct Stored {
    std::string id;
    std::optional<std::int64_t> target;
    bool internal;
    std::string created_at;
  };

  // Reads the table directly, ordered by anchor text, to check stored columns the API calls do not
  // return.
  std::vector<Stored> stored_links() {
    return (*db_->conn())
        ->query_all("SELECT id, target_post_id, is_internal, created_at FROM existing_links ORDER BY anchor_text",
                    [](RowReader& r) { return Stored{r.text(0), r.opt_i64(1), r.boolean(2), r.text(3)}; })
        .value();
  }
};

TEST_F(LinksTest, SameLinkIsStoredOnceWithTheLaterTarget) {
  ASSERT_TRUE(db_->create_existing_link(link("l1", 1, std::nullopt, "https://a/x", "anchor")));
  auto again = link("l2", 1, 9, "https://a/x", "anchor");
  again.created_at = "2027-01-01T00:00:00+00:00";
  // Same source post, address and anchor as l1: l1's row is updated, taking target 9 and becoming
  // internal, but keeping l1's id and creation time; l3 differs only in anchor and gets its own
  // row.
  ASSERT_TRUE(db_->create_existing_link(again));
  ASSERT_TRUE(db_->create_existing_link(link("l3", 1, 9, "https://a/x", "other anchor")));

  auto links = stored_links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].id, "l1");
  EXPECT_EQ(links[0].target, 9);
  EXPECT_TRUE(links[0].internal);
  EXPECT_EQ(links[0].created_at, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(links[1].id, "l3");
}

TEST_F(LinksTest, LinkedTargetsAreDistinctAndKnown) {
  ASSERT_TRUE(db_->create_existing_link(link("a", 1, 5, "https://a/5", "five")));
  ASSERT_TRUE(db_->create_existing_link(link("b", 1, 5, "https://a/5", "again five")));
  ASSERT_TRUE(db_->create_existing_link(link("c", 1, 6, "https://a/6", "six")));
  ASSERT_TRUE(db_->create_existing_link(link("d", 1, std::nullopt, "https://elsewhere", "out")));
  ASSERT_TRUE(db_->create_existing_link(link("e", 2, 7, "https://a/7", "seven")));
  // Post 1 links to post 5 twice, to 6 once and to an outside address; the result lists each known
  // target once, 5 and 6, and leaves out post 2's link to 7.
  auto targets = db_->get_linked_target_post_ids("s1", 1).value();
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::int64_t>{5, 6}));

  // Deleting post 1's links leaves post 2's, and the site-wide delete then clears the rest.
  ASSERT_TRUE(db_->delete_existing_links_for_post("s1", 1));
  EXPECT_TRUE(db_->get_linked_target_post_ids("s1", 1).value().empty());
  EXPECT_EQ(db_->get_linked_target_post_ids("s1", 2).value(), (std::vector<std::int64_t>{7}));
  ASSERT_TRUE(db_->delete_existing_links_for_site("s1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM existing_links"), 0);
}

}  // namespace
}  // namespace tavrin::storage::db::testing
