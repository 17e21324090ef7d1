/*
 * Tests CollectionConfig JSON rendering and parsing, and the collection name checks. Rendering
 * gives a fixed two-space layout with no trailing newline. Parsing accepts any key order, ignores
 * unknown keys and defaults storage_mode and metadata_only. Every parse fault becomes a
 * Serialization error prefixed with [CORVA-012]. Names are accepted only as a single path
 * component, and a name taken from a path must be valid UTF-8.
 */
#include <gtest/gtest.h>

#include "corvane_core/collection/types.h"

namespace corvane_core {
namespace {

TEST(CollectionConfig, RendersTheDocumentedLayoutWithoutTrailingNewline) {
  // The Cosine metric renders capitalised, while the Full storage mode renders lower-case.
  const CollectionConfig config{"example", 1536, DistanceMetric::Cosine, 0, StorageMode::Full, false};
  EXPECT_EQ(*render_config_json(config),
            "{\n"
            "  \"name\": \"example\",\n"
            "  \"dimension\": 1536,\n"
            "  \"metric\": \"Cosine\",\n"
            "  \"point_count\": 0,\n"
            "  \"storage_mode\": \"full\",\n"
            "  \"metadata_only\": false\n"
            "}");
}

TEST(CollectionConfig, RoundTripsEveryMetricAndMode) {
  // Bytes 0–4 through metric_from_byte and 0–2 cast to StorageMode cover every combination. The
  // non-ASCII name and a point_count above 2^32 must survive the round trip, and metadata_only is
  // true only for mode 2, so both values are exercised.
  for (std::uint8_t metric = 0; metric < 5; ++metric) {
    for (std::uint8_t mode = 0; mode < 3; ++mode) {
      const CollectionConfig config{"näme", 7, *metric_from_byte(metric), 123456789012ull,
                                    static_cast<StorageMode>(mode), mode == 2};
      auto text = render_config_json(config);
      ASSERT_TRUE(text);
      auto parsed = parse_config_json(*text);
      ASSERT_TRUE(parsed) << parsed.error().message();
      EXPECT_EQ(*parsed, config);
    }
  }
}

TEST(CollectionConfig, ReadsAnyKeyOrderIgnoresUnknownKeysAndDefaultsTheOptionalOnes) {
  // The nested name inside extra does not clash with the top-level name, and the absent
  // storage_mode and metadata_only default to Full and false.
  auto parsed = parse_config_json(
      R"({"point_count": 3, "extra": {"name": 1}, "metric": "Jaccard", "dimension": 4, "name": "c"})");
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(*parsed, (CollectionConfig{"c", 4, DistanceMetric::Jaccard, 3, StorageMode::Full, false}));
}

TEST(CollectionConfig, ReaderErrorsAreSerializationErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Faults covered are missing and duplicated fields and a negative or fractional dimension.
  // Metric names are case-sensitive, an unknown storage mode is refused, and so are wrong value
  // types and an array at the top level.
  const Case cases[] = {
      {R"({"name":"c","metric":"Cosine","point_count":0})", "missing field `dimension`"},
      {R"({"dimension":1,"metric":"Cosine","point_count":0})", "missing field `name`"},
      {R"({"name":"c","dimension":1,"metric":"Cosine"})", "missing field `point_count`"},
      {R"({"name":"c","name":"d","dimension":1,"metric":"Cosine","point_count":0})", "duplicate field `name`"},
      {R"({"name":"c","dimension":1,"metric":"Cosine","point_count":0,"metadata_only":false,"metadata_only":true})",
       "duplicate field `metadata_only`"},
      {R"({"name":"c","dimension":-1,"metric":"Cosine","point_count":0})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"name":"c","dimension":1.5,"metric":"Cosine","point_count":0})",
       "invalid type: floating point `1.5`, expected usize"},
      {R"({"name":"c","dimension":1,"metric":"cosine","point_count":0})",
       "unknown variant `cosine`, expected one of `Cosine`, `Euclidean`, `DotProduct`, `Hamming`, `Jaccard`"},
      {R"({"name":"c","dimension":1,"metric":"Cosine","point_count":0,"storage_mode":"pq"})",
       "unknown variant `pq`, expected one of `full`, `sq8`, `binary`"},
      {R"({"name":"c","dimension":1,"metric":"Cosine","point_count":0,"metadata_only":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":5,"dimension":1,"metric":"Cosine","point_count":0})", "invalid type: integer `5`, expected a string"},
      {R"([1, 2])", "invalid type: sequence, expected struct CollectionConfig"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_config_json(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind(), error::ErrorKind::Serialization);
    // Each message is the fixed prefix followed by the specific reason.
    EXPECT_EQ(parsed.error().message(), std::string("[CORVA-012] Serialization error: ") + c.message) << c.text;
  }
}

TEST(CollectionConfig, SyntaxErrorsAreSerializationErrors) {
  // Truncated JSON is a Serialization error too, not a separate kind.
  auto parsed = parse_config_json("{\"name\": \"c\", ");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind(), error::ErrorKind::Serialization);
}

TEST(CollectionName, OnlySinglePathComponentsAreSafe) {
  // Dots inside a name and non-ASCII text are accepted. An empty name, . or .., any slash or
  // backslash, and an embedded NUL are refused.
  for (std::string_view name : {"chunks_1b4e28ba_2fa1_11d2_883f_0016d3cca427", "a", "..a", "a..", "é"}) {
    EXPECT_TRUE(is_safe_collection_name(name)) << name;
  }
  for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("/"), std::string_view("a/b"), std::string_view("../a"),
                                std::string_view("a\\b"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(is_safe_collection_name(name)) << name;
  }
  // The IO error (CORVA-011) shows the embedded NUL as \x00 in the quoted name.
  EXPECT_EQ(unsafe_collection_name(std::string_view("a\0b", 3)).message(),
            "[CORVA-011] IO error: Invalid collection name 'a\\x00b': it must be a single path component");
}

TEST(CollectionName, IsTheLastComponentOrUnknown) {
  // A trailing slash is ignored. The last component must be valid UTF-8, otherwise the result is
  // unknown, as with a lone E9 byte or an encoded surrogate.
  EXPECT_EQ(collection_name_of("/root/chunks_a"), "chunks_a");
  EXPECT_EQ(collection_name_of("/root/chunks_a/"), "chunks_a");
  EXPECT_EQ(collection_name_of("/root/caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(collection_name_of("/root/caf\xe9"), "unknown");
  EXPECT_EQ(collection_name_of("/root/\xed\xa0\x80"), "unknown");  // an encoded surrogate
}

}  // namespace
}  // namespace corvane_core
