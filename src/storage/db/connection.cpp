/*
 * Wraps one sqlite3 handle: `open` creates it, the move operations hand it over and leave the
 * source null, and the destructor closes it. `prepare` and `execute_batch` turn SQLite failures
 * into `DbError` values read from the handle, which the header's query templates pass on
 * unchanged.
 */
#include "storage/db/connection.h"

#include <sqlite3.h>

#include <utility>

namespace tavrin::storage::db {

DbResult<Connection> Connection::open(const std::string& filename, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle, and its message is more specific than the text for
    // the bare result code.
    DbError error = db ? db::last_error(db) : DbError{rc, sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return tl::unexpected(std::move(error));
  }
  return Connection(db);
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this guard a self-move would close the handle and then keep the closed pointer.
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the length lets `sql` be a view that is not NUL-terminated.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return tl::unexpected(db::last_error(db_));
  }
  return Statement(db_, stmt);
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated string.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    DbError error = db::last_error(db_);
    // The message `sqlite3_exec` reports replaces the handle's message, but the code stays the
    // handle's.
    if (message) error.message = message;
    sqlite3_free(message);
    return tl::unexpected(std::move(error));
  }
  return {};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

DbError Connection::last_error() const { return db::last_error(db_); }

}  // namespace tavrin::storage::db
