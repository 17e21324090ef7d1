// How stored values become record fields: the strict kind rules, the embedding blob, and
// the all-or-nothing reading of lists.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "db_fixture.h"
#include "storage/models/embedding_blob.h"

namespace tavrin::storage::db::testing {
namespace {

using models::decode_embedding;
using models::encode_embedding;

// Builds a byte vector from small integers so that expected blobs can be written as literals.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(std::byte(v));
  return out;
}

// encode_embedding writes each float as its four IEEE-754 bytes, least significant first, with no
// length or header. For example, 1.0f is 0x3F800000 and is stored as 00 00 80 3F, and -2.5f is
// 0xC0200000 and is stored as 00 00 20 C0.
TEST(EmbeddingBlob, LittleEndianFloatsWithoutHeader) {
  // This is a quiet NaN with a nonzero low payload bit, so any step that rewrote NaNs to a
  // canonical value would change its bytes.
  const float nan = std::bit_cast<float>(0x7FC00001u);
  auto blob = encode_embedding(std::vector<float>{1.0f, -2.5f, nan});
  EXPECT_EQ(blob, bytes({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x01, 0x00, 0xC0, 0x7F}));
  auto back = decode_embedding(blob);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[1], -2.5f);
  // NaN never compares equal to itself, so the check compares bit patterns instead.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(back[2]), 0x7FC00001u) << "NaN payloads pass through unchanged";
}

TEST(EmbeddingBlob, TrailingBytesAreIgnoredAndEmptyIsEmpty) {
  auto blob = encode_embedding(std::vector<float>{1.0f, 2.0f, 3.0f});
  // Two stray bytes make 14 in all. Decoding reads only whole four-byte groups, so 3 floats come
  // back and the two-byte tail is dropped.
  blob.push_back(std::byte{0xAA});
  blob.push_back(std::byte{0xBB});
  EXPECT_EQ(decode_embedding(blob), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(encode_embedding({}).empty());
  EXPECT_TRUE(decode_embedding({}).empty());
}

class RecordsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    add_site("s1");
  }
};

// The embedding column is NOT NULL. An empty vector goes in as a zero-length blob, which typeof
// and length confirm.
TEST_F(RecordsTest, AnEmptyVectorIsStoredAsAnEmptyBlobNotNull) {
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 0)));
  ASSERT_TRUE(db_->create_chunk_embedding({"s1_1_0", {}, "m", 0, "t"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings WHERE typeof(embedding) = 'blob' AND length(embedding) = 0"),
            1);
  auto stored = db_->get_chunk_embedding("s1_1_0");
  // The read returns a result that holds an optional, and both must be engaged before
  // dereferencing.
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE((*stored)->embedding.empty());
}

TEST_F(RecordsTest, StoredBlobIsReadInWholeFloatsAndDimensionIsNotChecked) {
  ASSERT_TRUE(db_->create_chunk(chunk("s1", 1, 0)));
  auto raw = encode_embedding(std::vector<float>{0.5f, 1.5f, -1.0f});
  raw.push_back(std::byte{1});
  raw.push_back(std::byte{2});
  // Raw SQL stores a 14-byte blob together with a dimension of 99. This shows that the reader
  // takes both as they are.
  exec("INSERT INTO chunk_embeddings (chunk_id, embedding, model, dimension, created_at) VALUES (?1, ?2, 'm', 99, 't')",
       std::string("s1_1_0"), Blob{raw});
  auto stored = db_->get_chunk_embedding("s1_1_0");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->embedding, (std::vector<float>{0.5f, 1.5f, -1.0f}));
  // The stored dimension is returned unchanged, even though only 3 floats were decoded.
  EXPECT_EQ((*stored)->dimension, 99);
}

// One column value that a post field refuses, paired with the exact message the read must fail
// with.
struct BadValueCase {
  std::string name;
  std::string update;  // sets one column of post 1 to a value its field does not accept
  std::string error;
};

// Lets gtest print each case by its name in failure output.
void PrintTo(const BadValueCase& c, std::ostream* out) { *out << c.name; }

class BadPostValue : public RecordsTest, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(BadPostValue, FailsTheReadNamingTheColumn) {
  ASSERT_TRUE(db_->upsert_post(post("s1", 1)));
  ASSERT_TRUE(db_->upsert_post(post("s1", 2)));
  // Post 1 is corrupted only after both posts were stored through the normal path.
  exec(GetParam().update);
  auto one = db_->get_post("s1", 1);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message, GetParam().error);
  // The list read fails on post 1 with the same message instead of skipping that row.
  auto list = db_->get_posts_for_site("s1");
  ASSERT_FALSE(list) << "a list with one bad row fails whole";
  EXPECT_EQ(list.error().message, GetParam().error);
  // Post 2 still reads on its own, so the failure belongs to the bad row and not to the table.
  EXPECT_TRUE(db_->get_post("s1", 2).value().has_value());
}

// Each message gives the column's position in the read and its name. 4294967296 is 2^32, which is
// beyond a 32-bit field's range. A REAL or TEXT value is refused where an integer is read, with no
// conversion.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BadPostValue,
    ::testing::Values(
        BadValueCase{"NullText", "UPDATE posts SET title = NULL WHERE id = 1",
                     "Invalid column type Null at index: 3, name: title"},
        BadValueCase{"IntegerOutside32Bits", "UPDATE posts SET word_count = 4294967296 WHERE id = 1",
                     "Integer 4294967296 out of range at index 9"},
        BadValueCase{"RealForInteger", "UPDATE posts SET word_count = 1.5 WHERE id = 1",
                     "Invalid column type Real at index: 9, name: word_count"},
        BadValueCase{"InvalidUtf8", "UPDATE posts SET permalink = CAST(x'68ff' AS TEXT) WHERE id = 1",
                     "Invalid UTF-8 text at index: 4, name: permalink"},
        BadValueCase{"TextForOptionalInteger", "UPDATE posts SET depth = 'deep' WHERE id = 1",
                     "Invalid column type Text at index: 13, name: depth"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RecordsTest, OptionalFloatAcceptsIntegersAndRefusesText) {
  // The REAL columns turn a stored integer into a real themselves; the reader accepts
  // both kinds anyway.
  ASSERT_TRUE(db_->create_opportunity(opportunity("o1", "s1", std::nullopt)));
  exec("UPDATE opportunities SET score = 1 WHERE id = 'o1'");
  EXPECT_EQ(db_->get_opportunity("o1").value()->score, 1.0);

  // Querying the connection directly hands opt_f64 a true integer, which the REAL column above
  // would already have converted.
  auto integer = (*db_->conn())->query_optional("SELECT 1", [](RowReader& r) { return r.opt_f64(0); });
  ASSERT_TRUE(integer);
  EXPECT_EQ(**integer, 1.0);
  auto text = (*db_->conn())->query_optional("SELECT 'x'", [](RowReader& r) { return r.opt_f64(0); });
  ASSERT_FALSE(text);
  // For an expression column, SQLite uses the expression text as the column name, here 'x'.
  EXPECT_EQ(text.error().message, "Invalid column type Text at index: 0, name: 'x'");
}

TEST_F(RecordsTest, ProfileBooleansAreNonZeroAndNullCountsAreAbsent) {
  // The insert leaves out total_posts, tag_count and ai_confidence. Those columns have no default,
  // so they hold NULL and read as absent.
  exec("INSERT INTO site_profiles (site_id, detected_type, has_products, has_blog, has_docs, avg_post_length, "
       "analyzed_at) VALUES ('s1', 'blog', 2, 0, -1, 350, 't')");
  auto profile = db_->get_site_profile("s1").value();
  ASSERT_TRUE(profile);
  // The stored values 2 and -1 both read as true, because any non-zero value counts.
  EXPECT_TRUE(profile->has_products);
  EXPECT_FALSE(profile->has_blog);
  EXPECT_TRUE(profile->has_docs);
  EXPECT_EQ(profile->avg_post_length, 350);
  EXPECT_EQ(profile->total_posts, std::nullopt);
  EXPECT_EQ(profile->tag_count, std::nullopt);
  EXPECT_EQ(profile->ai_confidence, std::nullopt);
}

TEST_F(RecordsTest, CapabilityFlagsMapByNameNotStoredOrderAndAnyNonZeroIsTrue) {
  // Stored order differs from record order: set each flag alone and check only it reads true.
  const std::pair<std::string, bool models::SitePluginCapabilities::*> flags[] = {
      {"supports_bricks", &models::SitePluginCapabilities::supports_bricks},
      {"supports_elementor", &models::SitePluginCapabilities::supports_elementor},
      {"supports_wpbakery", &models::SitePluginCapabilities::supports_wpbakery},
      {"supports_beaver", &models::SitePluginCapabilities::supports_beaver},
      {"bricks_detected", &models::SitePluginCapabilities::bricks_detected},
      {"elementor_detected", &models::SitePluginCapabilities::elementor_detected},
      {"wpbakery_detected", &models::SitePluginCapabilities::wpbakery_detected},
      {"beaver_detected", &models::SitePluginCapabilities::beaver_detected},
  };
  ASSERT_TRUE(db_->upsert_plugin_capabilities(capabilities("s1")));
  for (const auto& [column, field] : flags) {
    // Every flag is cleared before each pass, so only the flag under test is set.
    exec("UPDATE site_plugin_capabilities SET supports_bricks = 0, supports_elementor = 0, supports_wpbakery = 0, "
         "supports_beaver = 0, bricks_detected = 0, elementor_detected = 0, wpbakery_detected = 0, "
         "beaver_detected = 0");
    // Using 2 rather than 1 checks that any non-zero value reads as true, not only 1.
    exec("UPDATE site_plugin_capabilities SET " + column + " = 2");
    auto caps = db_->get_plugin_capabilities("s1").value();
    ASSERT_TRUE(caps);
    for (const auto& [other, other_field] : flags) {
      // The member pointer reads the record field for each column. Only the field paired with the
      // set column may be true, which catches a reader that maps columns by position.
      EXPECT_EQ((*caps).*other_field, other == column) << "set " << column << ", read " << other;
    }
  }
}

}  // namespace
}  // namespace tavrin::storage::db::testing
