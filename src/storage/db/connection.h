// One open SQLite connection and the small helpers every repository method is written
// with: run a statement, read all rows, read an optional row, read a count. Statements
// are fixed texts whose values are bound as numbered parameters; no SQL is ever built
// from a value.
//
// A connection is opened without SQLite's own mutex: it must be used by one thread at a
// time (`Database` provides the exclusion). Move-only; closed when destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "storage/db/error.h"
#include "storage/db/statement.h"

namespace tavrin::storage::db {

class Connection {
 public:
  // Opens `filename` with SQLite's open flags; SQLite's error when it cannot.
  static DbResult<Connection> open(const std::string& filename, int flags);

  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  DbResult<Statement> prepare(std::string_view sql);

  // `prepare` with `args` bound as ?1, ?2, ...
  template <class... Args>
  DbResult<Statement> prepare_bound(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    if (statement) statement->bind_all(args...);
    return statement;
  }

  // Runs one or more statements without parameters (scripts, pragmas, BEGIN/COMMIT).
  DbResult<void> execute_batch(std::string_view sql);

  // Runs one statement with `args` bound as ?1, ?2, ...; rows it returns are skipped.
  template <class... Args>
  DbResult<void> execute(std::string_view sql, const Args&... args) {
    return execute_changes(sql, args...).map([](std::int64_t) {});
  }

  // As `execute`, returning the number of rows the statement changed.
  template <class... Args>
  DbResult<std::int64_t> execute_changes(std::string_view sql, const Args&... args) {
    auto statement = prepare_bound(sql, args...);
    if (!statement) return tl::unexpected(statement.error());
    for (;;) {
      auto row = statement->step();
      if (!row) return tl::unexpected(row.error());
      if (!*row) break;
    }
    return changes();
  }

  // Every row turned into a record by `convert(RowReader&)`; the first row that fails to
  // convert fails the whole call.
  template <class Convert, class... Args>
  auto query_all(std::string_view sql, Convert convert, const Args&... args)
      -> DbResult<std::vector<std::invoke_result_t<Convert, RowReader&>>> {
    std::vector<std::invoke_result_t<Convert, RowReader&>> records;
    auto statement = prepare_bound(sql, args...);
    if (!statement) return tl::unexpected(statement.error());
    for (;;) {
      auto row = statement->step();
      if (!row) return tl::unexpected(row.error());
      if (!*row) return records;
      RowReader reader(*statement);
      auto record = convert(reader);
      if (reader.error()) return tl::unexpected(*reader.error());
      records.push_back(std::move(record));
    }
  }

  // The first row turned into a record, or nullopt when there is none.
  template <class Convert, class... Args>
  auto query_optional(std::string_view sql, Convert convert, const Args&... args)
      -> DbResult<std::optional<std::invoke_result_t<Convert, RowReader&>>> {
    auto statement = prepare_bound(sql, args...);
    if (!statement) return tl::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) return std::nullopt;
    RowReader reader(*statement);
    auto record = convert(reader);
    if (reader.error()) return tl::unexpected(*reader.error());
    return std::optional(std::move(record));
  }

  // The INTEGER in the first column of the first row (a COUNT).
  template <class... Args>
  DbResult<std::int64_t> query_i64(std::string_view sql, const Args&... args) {
    return query_single(sql, [](RowReader& row) { return row.i64(0); }, args...);
  }

  // As `query_i64`, failing with the out-of-range error when it does not fit 32 bits.
  template <class... Args>
  DbResult<std::int32_t> query_i32(std::string_view sql, const Args&... args) {
    return query_single(sql, [](RowReader& row) { return row.i32(0); }, args...);
  }

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  DbError last_error() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  template <class Convert, class... Args>
  auto query_single(std::string_view sql, Convert convert, const Args&... args)
      -> DbResult<std::invoke_result_t<Convert, RowReader&>> {
    auto value = query_optional(sql, convert, args...);
    if (!value) return tl::unexpected(value.error());
    if (!*value) return tl::unexpected(DbError{kNoRowsCode, "Query returned no rows"});
    return std::move(**value);
  }

  static constexpr int kNoRowsCode = 101;  // SQLITE_DONE

  sqlite3* db_ = nullptr;
};

}  // namespace tavrin::storage::db
