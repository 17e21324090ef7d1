/*
 * Checks the engine's error type: each variant's display text with its CORVA code, its debug
 * string and its numeric code. It also checks how I/O errors wrap into it. An IoError converts
 * into an Error of kind Io that keeps the IoError as its source, while other variants have none.
 * The texts and kinds of the I/O errors the engine raises itself are covered too, including ones
 * built from errno.
 */
#include "corvane_core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace corvane_core::error {
namespace {

// One variant's expected display text and debug string.
struct TextCase {
  Error error;
  const char* text;
  const char* debug;
};

TEST(EngineError, EveryVariantDisplaysItsCodedText) {
  // The point id is the largest unsigned 64-bit value, so ids must print in full across the whole
  // range.
  const TextCase cases[] = {
      {Error::collection_exists("docs"), "[CORVA-001] Collection 'docs' already exists",
       "CollectionExists(\"docs\")"},
      {Error::collection_not_found("docs"), "[CORVA-002] Collection 'docs' not found", "CollectionNotFound(\"docs\")"},
      {Error::point_not_found(18446744073709551615ull), "[CORVA-003] Point with ID '18446744073709551615' not found",
       "PointNotFound(18446744073709551615)"},
      {Error::dimension_mismatch(1536, 768), "[CORVA-004] Vector dimension mismatch: expected 1536, got 768",
       "DimensionMismatch { expected: 1536, actual: 768 }"},
      {Error::invalid_vector("nan"), "[CORVA-005] Invalid vector: nan", "InvalidVector(\"nan\")"},
      {Error::storage("s"), "[CORVA-006] Storage error: s", "Storage(\"s\")"},
      {Error::index("i"), "[CORVA-007] Index error: i", "Index(\"i\")"},
      {Error::index_corrupted("c"), "[CORVA-008] Index corrupted: c", "IndexCorrupted(\"c\")"},
      {Error::config("k"), "[CORVA-009] Configuration error: k", "Config(\"k\")"},
      {Error::query("q"), "[CORVA-010] Query error: q", "Query(\"q\")"},
      {Error::io(io::IoError::invalid_data("Unknown marker")), "[CORVA-011] IO error: Unknown marker",
       "Io(IoError { kind: InvalidData, message: \"Unknown marker\" })"},
      {Error::serialization("missing field `name`"), "[CORVA-012] Serialization error: missing field `name`",
       "Serialization(\"missing field `name`\")"},
      {Error::internal("x"), "[CORVA-013] Internal error: x", "Internal(\"x\")"},
      {Error::vector_not_allowed("meta"), "[CORVA-014] Vector not allowed on metadata-only collection 'meta'",
       "VectorNotAllowed(\"meta\")"},
      {Error::search_not_supported("meta"),
       "[CORVA-015] Vector search not supported on metadata-only collection 'meta'. Use query() instead.",
       "SearchNotSupported(\"meta\")"},
      {Error::vector_required("c"), "[CORVA-016] Vector required for collection 'c' (not metadata-only)",
       "VectorRequired(\"c\")"},
  };
  // Codes run from 1 in the order of the cases array, matching the number in each text's CORVA
  // prefix.
  int expected_code = 1;
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    EXPECT_EQ(c.error.code(), expected_code++) << c.text;
  }
}

TEST(EngineError, IoErrorConvertsAndKeepsItsSource) {
  // Initialising an Error from an IoError converts it, so no Error factory is called here.
  Error error = io::IoError::invalid_input(std::string(io::kPayloadTooLarge));
  EXPECT_EQ(error.kind(), ErrorKind::Io);
  EXPECT_EQ(error.message(), "[CORVA-011] IO error: Payload too large");
  // The source must be present before its kind and message are read.
  ASSERT_NE(error.source(), nullptr);
  EXPECT_EQ(error.source()->kind(), io::IoErrorKind::InvalidInput);
  EXPECT_EQ(error.source()->message(), "Payload too large");
  // A variant not built from an IoError carries no source.
  EXPECT_EQ(Error::collection_exists("a").source(), nullptr);
}

TEST(EngineError, SystemFailuresCarryTheSystemMessageAndKind) {
  // The message is the system's text for the errno. ENOENT maps to NotFound and EACCES to
  // PermissionDenied.
  Error error = io::IoError::from_errno(ENOENT);
  EXPECT_EQ(error.message(), "[CORVA-011] IO error: No such file or directory");
  EXPECT_EQ(error.source()->kind(), io::IoErrorKind::NotFound);
  EXPECT_EQ(io::IoError::from_errno(EACCES).kind(), io::IoErrorKind::PermissionDenied);
}

TEST(EngineError, EngineRaisedIoTexts) {
  // Wrapping puts "[CORVA-011] IO error: " in front of the IoError's own text.
  EXPECT_EQ(Error(io::IoError::unexpected_eof()).message(), "[CORVA-011] IO error: failed to fill whole buffer");
  EXPECT_EQ(io::IoError::unexpected_eof().kind(), io::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(io::IoError::unsupported_version(7).message(), "Unsupported version: 7");
  EXPECT_EQ(io::IoError::unsupported_graph_version(2).message(), "Unsupported graph version: 2");
  // Unsupported graph versions always carry InvalidData, and dimension mismatches carry
  // InvalidInput.
  EXPECT_EQ(io::IoError::unsupported_graph_version(2).kind(), io::IoErrorKind::InvalidData);
  EXPECT_EQ(io::IoError::vector_dimension_mismatch(4, 3).message(), "Vector dimension mismatch: expected 4, got 3");
  EXPECT_EQ(io::IoError::vector_dimension_mismatch(4, 3).kind(), io::IoErrorKind::InvalidInput);
  // "Offset out of bounds" and "Unknown marker" are shown where the engine raises them
  // (mmap_storage_test.cpp, log_payload_test.cpp).
}

}  // namespace
}  // namespace corvane_core::error
