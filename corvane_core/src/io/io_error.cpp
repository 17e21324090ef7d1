/*
 * Turns errno codes and storage-format problems into IoError values that carry a kind and a
 * message, and renders kinds and errors as text. The factory helpers build their message from the
 * numbers they receive. from_errno pairs the system's text for the code with a kind picked from
 * the code.
 */
#include "corvane_core/io/io_error.h"

#include <cerrno>
#include <cstring>

namespace corvane_core::io {

namespace {

// Several errno values map to kinds, with EACCES and EPERM both becoming PermissionDenied. Any
// value not listed falls back to Other.
IoErrorKind kind_of_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    case EINTR:
      return IoErrorKind::Interrupted;
    default:
      return IoErrorKind::Other;
  }
}

}  // namespace

// Other shares the fall-through return, so a value outside the listed enumerators also prints as
// "Other".
std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "NotFound";
    case IoErrorKind::PermissionDenied:
      return "PermissionDenied";
    case IoErrorKind::AlreadyExists:
      return "AlreadyExists";
    case IoErrorKind::InvalidInput:
      return "InvalidInput";
    case IoErrorKind::InvalidData:
      return "InvalidData";
    case IoErrorKind::UnexpectedEof:
      return "UnexpectedEof";
    case IoErrorKind::Interrupted:
      return "Interrupted";
    case IoErrorKind::Other:
      break;
  }
  return "Other";
}

// The 256-byte buffer only lives for this call, so the text is copied into a std::string before
// returning.
IoError IoError::from_errno(int error_number) {
  char buffer[256];
  // GNU strerror_r: returns the message, which may or may not live in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return {kind_of_errno(error_number), std::string(text)};
}

IoError IoError::unsupported_version(std::uint32_t version) {
  return invalid_data("Unsupported version: " + std::to_string(version));
}

IoError IoError::unsupported_graph_version(std::uint32_t version) {
  return invalid_data("Unsupported graph version: " + std::to_string(version));
}

// For example, expected 4 and actual 3 gives "Vector dimension mismatch: expected 4, got 3" with
// kind InvalidInput, while the two version helpers report InvalidData.
IoError IoError::vector_dimension_mismatch(std::size_t expected, std::size_t actual) {
  return invalid_input("Vector dimension mismatch: expected " + std::to_string(expected) + ", got " +
                       std::to_string(actual));
}

std::string IoError::debug_string() const {
  return "IoError { kind: " + std::string(kind_name(kind_)) + ", message: \"" + message_ + "\" }";
}

}  // namespace corvane_core::io
