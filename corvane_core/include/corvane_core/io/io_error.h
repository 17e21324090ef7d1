// The engine's I/O error: what kind of failure happened and its text. Operating-system
// failures carry the system's own message; failures the engine detects itself (a short
// file, a bad version, an oversized payload) carry one of the texts below.
// A value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace corvane_core::io {

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  Interrupted,
  Other,
};

std::string_view kind_name(IoErrorKind kind);

// Texts of the errors the engine raises itself.
inline constexpr std::string_view kFailedToFillWholeBuffer = "failed to fill whole buffer";
inline constexpr std::string_view kPayloadTooLarge = "Payload too large";
inline constexpr std::string_view kOffsetOutOfBounds = "Offset out of bounds";
inline constexpr std::string_view kUnknownMarker = "Unknown marker";

class IoError {
 public:
  IoError(IoErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  // The error of a failed system call: kind from the errno value, the system's message.
  static IoError from_errno(int error_number);
  static IoError unexpected_eof() { return {IoErrorKind::UnexpectedEof, std::string(kFailedToFillWholeBuffer)}; }
  static IoError invalid_data(std::string message) { return {IoErrorKind::InvalidData, std::move(message)}; }
  static IoError invalid_input(std::string message) { return {IoErrorKind::InvalidInput, std::move(message)}; }
  static IoError other(std::string message) { return {IoErrorKind::Other, std::move(message)}; }

  // "Unsupported version: {}" (saved vectors) and "Unsupported graph version: {}".
  static IoError unsupported_version(std::uint32_t version);
  static IoError unsupported_graph_version(std::uint32_t version);
  // "Vector dimension mismatch: expected {}, got {}" (the stores' own check, no code).
  static IoError vector_dimension_mismatch(std::size_t expected, std::size_t actual);

  IoErrorKind kind() const { return kind_; }
  // The error's own text, as shown inside "[CORVA-011] IO error: {}".
  const std::string& message() const { return message_; }
  // Kind and text, for diagnostics.
  std::string debug_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoErrorKind kind_;
  std::string message_;
};

template <class T>
using IoResult = tl::expected<T, IoError>;

}  // namespace corvane_core::io
