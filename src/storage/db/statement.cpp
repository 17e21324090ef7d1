/*
 * Wraps SQLite prepared statements and their result rows. A Statement owns its sqlite3_stmt and
 * finalises it when destroyed or move-assigned over. Its binders return nothing but record the
 * first failure, and the next step returns that failure instead of running. RowReader reads
 * columns of the current row, checking each stored kind and each text's encoding. It keeps the
 * first failure and returns defaults afterwards, so a converter reads every field and then checks
 * error() once.
 */
#include "storage/db/statement.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace tavrin::storage::db {
namespace {

// An empty text or blob is bound from this address: SQLite binds NULL for a null pointer.
constexpr char kEmpty[1] = {0};

// Names a stored kind for error messages; every code other than the four listed, including
// SQLITE_NULL, reads as "Null".
std::string_view kind_name(int kind) {
  switch (kind) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// Accepts only shortest-form UTF-8 up to U+10FFFF without surrogates; for example, bytes C0 80
// give length 2 and code 0, which is below min 0x80 and is rejected as overlong.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int length;
    std::uint32_t min;
    std::uint32_t code;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2-, 3- and 4-byte forms; a stray
    // continuation byte (10xxxxxx) or F8..FF falls to the else branch.
    if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      // Each continuation byte must be 10xxxxxx, and its low six bits are appended to the code.
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // For example, ED A0 80 decodes to 0x0D, then 0x360, then 0xD800, a surrogate, so it is
    // rejected.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

}  // namespace

DbError last_error(sqlite3* db) {
  return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

// ---- Statement -------------------------------------------------------------------------

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The source is left with null handles, so its destructor finalises nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalised before taking the other's; overwriting it would leak
    // it.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

// Only the first failure is kept, and it is read from the connection right after the failing call,
// before a later call replaces the connection's error.
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = last_error(db_);
}

void Statement::bind_null(int index) { note_bind(sqlite3_bind_null(stmt_, index)); }

void Statement::bind_int64(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::bind_double(int index, double value) { note_bind(sqlite3_bind_double(stmt_, index, value)); }

void Statement::bind_text(int index, std::string_view value) {
  // Binding from kEmpty keeps an empty value as TEXT, so a later text() read of it passes the kind
  // check.
  const char* data = value.empty() ? kEmpty : value.data();
  note_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bind_blob(int index, std::span<const std::byte> value) {
  const void* data = value.empty() ? static_cast<const void*>(kEmpty) : value.data();
  note_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_STATIC));
}

// A recorded bind failure is returned before sqlite3_step, so the statement never runs with a
// parameter left unbound.
DbResult<bool> Statement::step() {
  if (bind_error_) return tl::unexpected(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY or a constraint failure, becomes the connection's extended
  // error.
  return tl::unexpected(last_error(db_));
}

// ---- RowReader -------------------------------------------------------------------------

void RowReader::fail(DbError error) {
  // The first failure wins, so error() points at the first bad column rather than the last.
  if (!error_) error_ = std::move(error);
}

// Storage kinds must match exactly, with no conversion, so an INTEGER in a column read as TEXT
// fails with, for example, "Invalid column type Integer at index: 2, name: base_url".
bool RowReader::expect(int column, int kind) {
  if (error_) return false;
  int stored = sqlite3_column_type(stmt_, column);
  if (stored == kind) return true;
  const char* name = sqlite3_column_name(stmt_, column);
  fail(DbError{SQLITE_MISMATCH, fmt::format("Invalid column type {} at index: {}, name: {}", kind_name(stored),
                                            column, name ? name : "")});
  return false;
}

std::string RowReader::text(int column) {
  if (!expect(column, SQLITE_TEXT)) return {};
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so embedded NUL
  // bytes are kept.
  std::string value(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!is_valid_utf8(value)) {
    const char* name = sqlite3_column_name(stmt_, column);
    fail(DbError{SQLITE_MISMATCH,
                 fmt::format("Invalid UTF-8 text at index: {}, name: {}", column, name ? name : "")});
    return {};
  }
  return value;
}

std::optional<std::string> RowReader::opt_text(int column) {
  // NULL is checked first so it gives nullopt without an error; any other non-TEXT kind goes
  // through text() and is recorded as a mismatch.
  if (error_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  auto value = text(column);
  // A failed read yields nullopt, not the empty string that text() returned.
  if (error_) return std::nullopt;
  return value;
}

std::int64_t RowReader::i64(int column) {
  if (!expect(column, SQLITE_INTEGER)) return 0;
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> RowReader::opt_i64(int column) {
  if (error_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  auto value = i64(column);
  if (error_) return std::nullopt;
  return value;
}

std::int32_t RowReader::i32(int column) {
  auto value = i64(column);
  if (error_) return 0;
  // For example, 3000000000 is above 2147483647, so an SQLITE_RANGE error is kept and 0 is
  // returned.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    fail(DbError{SQLITE_RANGE, fmt::format("Integer {} out of range at index {}", value, column)});
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> RowReader::opt_i32(int column) {
  if (error_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  auto value = i32(column);
  if (error_) return std::nullopt;
  return value;
}

// Any non-zero INTEGER, such as 2 or -1, is true; a REAL 1.0 fails the kind check and gives false.
bool RowReader::boolean(int column) { return i64(column) != 0; }

std::optional<double> RowReader::opt_f64(int column) {
  if (error_) return std::nullopt;
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      // INTEGER is accepted and widened; values beyond 2^53 lose precision.
      return static_cast<double>(sqlite3_column_int64(stmt_, column));
    default:
      // Only REAL passes here; TEXT or BLOB is recorded as a mismatch.
      if (!expect(column, SQLITE_FLOAT)) return std::nullopt;
      return sqlite3_column_double(stmt_, column);
  }
}

std::span<const std::byte> RowReader::blob_view(int column) {
  if (!expect(column, SQLITE_BLOB)) return {};
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  // SQLite returns a null pointer for a zero-length BLOB, which becomes an empty span without an
  // error.
  if (data == nullptr) return {};
  return {data, size};
}

}  // namespace tavrin::storage::db
