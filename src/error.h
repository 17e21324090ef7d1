// The application error: classifies a failure and renders the one message text that a
// command gives the interface. Errors stay typed inside the application and become text
// at the command boundary (or where a job records its failure).
#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "storage/db/error.h"

namespace tavrin {

class CommandError {
 public:
  enum class Kind { Database, Validation, AiProvider, WordPress, VectorStore, Other, NotFound, Internal };

  CommandError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static CommandError database(std::string text) { return {Kind::Database, std::move(text)}; }
  static CommandError validation(std::string text) { return {Kind::Validation, std::move(text)}; }
  static CommandError ai_provider(std::string text) { return {Kind::AiProvider, std::move(text)}; }
  static CommandError wordpress(std::string text) { return {Kind::WordPress, std::move(text)}; }
  static CommandError vector_store(std::string text) { return {Kind::VectorStore, std::move(text)}; }
  static CommandError other(std::string text) { return {Kind::Other, std::move(text)}; }
  static CommandError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static CommandError internal(std::string text) { return {Kind::Internal, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // The message form of the kind with the carried text in the gap.
  std::string message() const;

 private:
  Kind kind_;
  std::string text_;
};

// Results of command handlers and of the modules they call: a value or one error text.
template <class T>
using Result = tl::expected<T, std::string>;

// Turns a database result into a result whose error is "Database error: {}".
template <class T>
Result<T> db_err(storage::db::DbResult<T> result) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return tl::unexpected(CommandError::database(result.error().message).message());
}

}  // namespace tavrin
