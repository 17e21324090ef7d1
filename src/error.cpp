/*
 * Renders a CommandError as its interface text by prefixing the carried text with its kind's
 * label.
 */
#include "error.h"

namespace tavrin {

std::string CommandError::message() const {
  switch (kind_) {
    case Kind::Database:
      return "Database error: " + text_;
    case Kind::Validation:
      return "Validation error: " + text_;
    case Kind::AiProvider:
      return "AI provider error: " + text_;
    case Kind::WordPress:
      return "WordPress error: " + text_;
    case Kind::VectorStore:
      return "Vector store error: " + text_;
    case Kind::Other:
      // Other adds no prefix, so its text is passed through as written.
      return text_;
    case Kind::NotFound:
      return "Not found: " + text_;
    case Kind::Internal:
      return "Internal error: " + text_;
  }
  // Reached only for a kind outside the enumerators.
  return text_;
}

}  // namespace tavrin
