// A prepared SQLite statement with numbered parameters (?1, ?2, ...), and `RowReader`,
// the strict conversion of a result row's columns into record fields.
//
// A statement belongs to the connection that prepared it and is finalised when it goes
// out of scope. The connection has no mutex of its own: a statement must not outlive the
// lock under which it was prepared, nor be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "storage/db/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin::storage::db {

// A BLOB argument. An empty span binds a zero-length BLOB, never NULL.
struct Blob {
  std::span<const std::byte> bytes;
};

// The error of the connection's last failed call: extended result code and message.
DbError last_error(sqlite3* db);

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binders keep a reference to text and blob values: the value must live until the
  // statement has run. A failed bind is reported by the next `step`.
  void bind_null(int index);
  void bind_int64(int index, std::int64_t value);
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view value);
  void bind_blob(int index, std::span<const std::byte> value);

  // Binds by the value's type: optional (absent is NULL), bool (0/1), integers, floating
  // point, text, `Blob`, nullptr (NULL).
  template <class T>
  void bind(int index, const T& value);

  // Binds the values as ?1, ?2, ... in order.
  template <class... Args>
  void bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
  }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  DbResult<bool> step();

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void note_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<DbError> bind_error_;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
void Statement::bind(int index, const T& value) {
  if constexpr (detail::is_optional<T>::value) {
    if (value) {
      bind(index, *value);
    } else {
      bind_null(index);
    }
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    bind_null(index);
  } else if constexpr (std::is_same_v<T, bool>) {
    bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) < 8 || std::is_signed_v<T>, "unsigned 64-bit values do not fit an SQLite integer");
    bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    bind_double(index, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Blob>) {
    bind_blob(index, value.bytes);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "no SQLite binding for this type");
    bind_text(index, std::string_view(value));
  }
}

// Reads the columns of the current row into record fields by the storage rules: each
// reader checks the stored kind, and the first failure is kept (later reads return
// defaults) so a converter can read every field and check `error()` once.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : stmt_(statement.handle()) {}

  std::string text(int column);                        // TEXT, valid UTF-8
  std::optional<std::string> opt_text(int column);     // NULL or TEXT
  std::int64_t i64(int column);                        // INTEGER
  std::optional<std::int64_t> opt_i64(int column);     // NULL or INTEGER
  std::int32_t i32(int column);                        // INTEGER within 32 bits
  std::optional<std::int32_t> opt_i32(int column);     // NULL or as i32
  bool boolean(int column);                            // INTEGER, non-zero is true
  std::optional<double> opt_f64(int column);           // NULL, REAL, or INTEGER as a float
  // BLOB; the view is valid until the statement advances.
  std::span<const std::byte> blob_view(int column);

  const std::optional<DbError>& error() const { return error_; }

 private:
  bool expect(int column, int kind);
  void fail(DbError error);

  sqlite3_stmt* stmt_;
  std::optional<DbError> error_;
};

}  // namespace tavrin::storage::db
