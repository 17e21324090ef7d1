// The one error type of every fallible engine operation. Each variant has a fixed code
// from 001 to 016 that starts its text ("[CORVA-0NN] ..."); callers show the text as it
// is and never need to inspect the variant. A value type; safe to copy between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "corvane_core/io/io_error.h"

namespace corvane_core::error {

// Variants in code order: the enumerator's value is the code.
enum class ErrorKind : std::uint8_t {
  CollectionExists = 1,
  CollectionNotFound = 2,
  PointNotFound = 3,
  DimensionMismatch = 4,
  InvalidVector = 5,
  Storage = 6,
  Index = 7,
  IndexCorrupted = 8,
  Config = 9,
  Query = 10,
  Io = 11,
  Serialization = 12,
  Internal = 13,
  VectorNotAllowed = 14,
  SearchNotSupported = 15,
  VectorRequired = 16,
};

std::string_view variant_name(ErrorKind kind);

class Error {
 public:
  // An I/O error converts into `Io`.
  Error(io::IoError source);  // NOLINT(google-explicit-constructor)

  static Error collection_exists(std::string name) { return {ErrorKind::CollectionExists, std::move(name)}; }
  static Error collection_not_found(std::string name) { return {ErrorKind::CollectionNotFound, std::move(name)}; }
  static Error point_not_found(std::uint64_t id);
  static Error dimension_mismatch(std::size_t expected, std::size_t actual);
  static Error invalid_vector(std::string text) { return {ErrorKind::InvalidVector, std::move(text)}; }
  static Error storage(std::string text) { return {ErrorKind::Storage, std::move(text)}; }
  static Error index(std::string text) { return {ErrorKind::Index, std::move(text)}; }
  static Error index_corrupted(std::string text) { return {ErrorKind::IndexCorrupted, std::move(text)}; }
  static Error config(std::string text) { return {ErrorKind::Config, std::move(text)}; }
  static Error query(std::string text) { return {ErrorKind::Query, std::move(text)}; }
  static Error io(io::IoError source) { return Error(std::move(source)); }
  static Error serialization(std::string text) { return {ErrorKind::Serialization, std::move(text)}; }
  static Error internal(std::string text) { return {ErrorKind::Internal, std::move(text)}; }
  static Error vector_not_allowed(std::string name) { return {ErrorKind::VectorNotAllowed, std::move(name)}; }
  static Error search_not_supported(std::string name) { return {ErrorKind::SearchNotSupported, std::move(name)}; }
  static Error vector_required(std::string name) { return {ErrorKind::VectorRequired, std::move(name)}; }

  ErrorKind kind() const { return kind_; }
  int code() const { return static_cast<int>(kind_); }

  // The display text, "[CORVA-0NN] ..." with the carried value in its place.
  std::string message() const;
  // The variant's name and its value, e.g. `CollectionExists("a")` or
  // `DimensionMismatch { expected: 3, actual: 2 }`.
  std::string debug_string() const;
  // The underlying I/O error of `Io`; none for every other variant.
  const io::IoError* source() const { return io_ ? &*io_ : nullptr; }

 private:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;          // names and texts
  std::uint64_t first_ = 0;   // point id, or the expected dimension
  std::uint64_t second_ = 0;  // the actual dimension
  std::optional<io::IoError> io_;
};

template <class T>
using Result = tl::expected<T, Error>;

}  // namespace corvane_core::error

namespace corvane_core {
using error::Error;
using error::Result;
}  // namespace corvane_core
