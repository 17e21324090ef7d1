/*
 * Builds error messages from a fixed table of variants indexed by ErrorKind. Each variant has text
 * before and after one carried value. Errors keep that value in one of three places: PointNotFound
 * and DimensionMismatch use the numeric fields, Io keeps the wrapped IoError, and every other kind
 * uses text_. message() renders the user-facing line. debug_string() renders the variant name plus
 * the raw value.
 */
#include "corvane_core/error.h"

#include <array>

namespace corvane_core::error {

namespace {

struct Variant {
  std::string_view name;
  std::string_view before;  // text up to the carried value
  std::string_view after;   // text after it
};

// Indexed by code - 1.
constexpr std::array<Variant, 16> kVariants{{
    {"CollectionExists", "[CORVA-001] Collection '", "' already exists"},
    {"CollectionNotFound", "[CORVA-002] Collection '", "' not found"},
    {"PointNotFound", "[CORVA-003] Point with ID '", "' not found"},
    {"DimensionMismatch", "[CORVA-004] Vector dimension mismatch: expected ", ""},
    {"InvalidVector", "[CORVA-005] Invalid vector: ", ""},
    {"Storage", "[CORVA-006] Storage error: ", ""},
    {"Index", "[CORVA-007] Index error: ", ""},
    {"IndexCorrupted", "[CORVA-008] Index corrupted: ", ""},
    {"Config", "[CORVA-009] Configuration error: ", ""},
    {"Query", "[CORVA-010] Query error: ", ""},
    {"Io", "[CORVA-011] IO error: ", ""},
    {"Serialization", "[CORVA-012] Serialization error: ", ""},
    {"Internal", "[CORVA-013] Internal error: ", ""},
    {"VectorNotAllowed", "[CORVA-014] Vector not allowed on metadata-only collection '", "'"},
    {"SearchNotSupported", "[CORVA-015] Vector search not supported on metadata-only collection '",
     "'. Use query() instead."},
    {"VectorRequired", "[CORVA-016] Vector required for collection '", "' (not metadata-only)"},
}};

// Relies on ErrorKind values running from 1 to 16 in table order. Reordering either the enum or
// the table changes every prefix and name.
const Variant& variant_of(ErrorKind kind) { return kVariants[static_cast<std::size_t>(kind) - 1]; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string_view variant_name(ErrorKind kind) { return variant_of(kind).name; }

Error::Error(io::IoError source) : kind_(ErrorKind::Io), io_(std::move(source)) {}

Error Error::point_not_found(std::uint64_t id) {
  // The text is left empty; the id travels in first_ and is formatted only when a message is
  // requested.
  Error error(ErrorKind::PointNotFound, {});
  error.first_ = id;
  return error;
}

Error Error::dimension_mismatch(std::size_t expected, std::size_t actual) {
  Error error(ErrorKind::DimensionMismatch, {});
  error.first_ = expected;
  error.second_ = actual;
  return error;
}

std::string Error::message() const {
  const Variant& variant = variant_of(kind_);
  std::string value;
  switch (kind_) {
    case ErrorKind::PointNotFound:
      value = std::to_string(first_);
      break;
    case ErrorKind::DimensionMismatch:
      // Given expected 128 and actual 64, the result is "[CORVA-004] Vector dimension mismatch:
      // expected 128, got 64", with an empty suffix.
      value = std::to_string(first_) + ", got " + std::to_string(second_);
      break;
    case ErrorKind::Io:
      value = io_->message();
      break;
    default:
      // Kinds that carry free text are framed by their table entry. For example, VectorNotAllowed
      // with "docs" renders as "...metadata-only collection 'docs'".
      value = text_;
      break;
  }
  std::string text(variant.before);
  text += value;
  text += variant.after;
  return text;
}

std::string Error::debug_string() const {
  std::string text(variant_of(kind_).name);
  switch (kind_) {
    case ErrorKind::PointNotFound:
      return text + "(" + std::to_string(first_) + ")";
    case ErrorKind::DimensionMismatch:
      return text + " { expected: " + std::to_string(first_) + ", actual: " + std::to_string(second_) + " }";
    case ErrorKind::Io:
      return text + "(" + io_->debug_string() + ")";
    default:
      // Free-text kinds show the text in double quotes, e.g. Storage with disk full gives
      // Storage("disk full").
      return text + "(" + quoted(text_) + ")";
  }
}

}  // namespace corvane_core::error
