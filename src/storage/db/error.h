// The error of every database operation: SQLite's result code and its own message
// text, or one of the handle's own messages (the poisoned lock, no rows).
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace tavrin::storage::db {

struct DbError {
  int code = 0;         // SQLite (extended) result code
  std::string message;  // SQLite's message, shown to the user after "Database error: "
};

template <class T>
using DbResult = tl::expected<T, DbError>;

inline const std::string& error_message(const DbError& error) { return error.message; }

}  // namespace tavrin::storage::db
