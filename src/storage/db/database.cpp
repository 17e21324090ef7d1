#include "storage/db/database.h"

#include <sqlite3.h>

#include <exception>

#include "logging.h"
#include "storage/db/migrations.h"

namespace tavrin::storage::db {
namespace {

constexpr std::string_view kTarget = "tavrin::storage::db";

// Read-write, create, URI file names, no SQLite mutex (0x8046): the handle's own mutex
// provides the exclusion.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

DbError poisoned_error() { return DbError{kPoisonedCode, std::string(kPoisonedMessage)}; }

// Connection settings that hold for the life of the connection. Foreign keys must be on
// because every child table relies on ON DELETE CASCADE. WAL with synchronous=NORMAL
// keeps a commit cheap (no sync per transaction) while staying crash-safe.
DbResult<void> configure(Connection& connection) {
  sqlite3_extended_result_codes(connection.handle(), 1);
  sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
  if (auto done = connection.execute_batch("PRAGMA foreign_keys = ON"); !done) return done;
  auto mode = connection.query_optional("PRAGMA journal_mode = WAL", [](RowReader& row) { return row.text(0); });
  if (!mode) return tl::unexpected(mode.error());
  if (*mode != "wal") {
    logging::warn(kTarget, "Database journal stays in {} mode", mode->value_or("unknown"));
  }
  return connection.execute_batch("PRAGMA synchronous = NORMAL");
}

}  // namespace

// ---- LockedConn ------------------------------------------------------------------------

Database::LockedConn::LockedConn(const Database& database, std::unique_lock<std::mutex> lock)
    : database_(&database), lock_(std::move(lock)), uncaught_at_start_(std::uncaught_exceptions()) {
  database_->owner_.store(std::this_thread::get_id());
}

Database::LockedConn::LockedConn(LockedConn&& other) noexcept
    : database_(other.database_), lock_(std::move(other.lock_)), uncaught_at_start_(other.uncaught_at_start_) {}

Database::LockedConn::~LockedConn() {
  if (!lock_.owns_lock()) return;
  if (std::uncaught_exceptions() > uncaught_at_start_) database_->poisoned_ = true;
  database_->owner_.store(std::thread::id());
}

// ---- Database --------------------------------------------------------------------------

DbResult<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path) {
  const std::string& filename = path.native();
  if (filename.find('\0') != std::string::npos) {
    return tl::unexpected(DbError{SQLITE_CANTOPEN, "Database path contains a NUL character"});
  }
  auto connection = Connection::open(filename, kOpenFlags);
  if (!connection) return tl::unexpected(connection.error());
  if (auto configured = configure(*connection); !configured) return tl::unexpected(configured.error());

  logging::info(kTarget, "Running database migrations...");
  auto report = migrations::runner().run(*connection);
  if (!report) {
    logging::error(kTarget, "Migration failed: {}", report.error());
    return tl::unexpected(DbError{SQLITE_ERROR, "Migration failed"});
  }
  logging::info(kTarget, "Database migrations complete");
  return std::unique_ptr<Database>(new Database(std::move(*connection)));
}

Database::~Database() = default;

DbResult<Database::LockedConn> Database::conn() const {
  if (owner_.load() == std::this_thread::get_id()) {
    return tl::unexpected(
        DbError{SQLITE_MISUSE, "Database used again by the thread that holds its lock (use the transaction's handle)"});
  }
  std::unique_lock lock(mutex_);
  if (poisoned_) return tl::unexpected(poisoned_error());
  return LockedConn(*this, std::move(lock));
}

DbResult<void> Database::with_connection(utils::FunctionRef<void(Connection&)> fn) const {
  auto locked = conn();
  if (!locked) return tl::unexpected(std::move(locked.error()));
  fn(**locked);
  return {};
}

DbResult<void> Database::run_transaction(utils::FunctionRef<bool(Tx&)> body) const {
  auto locked = conn();
  if (!locked) return tl::unexpected(std::move(locked.error()));
  Connection& connection = **locked;
  // IMMEDIATE takes the write lock up front, so another process cannot make the commit
  // fail half-way with a busy error.
  if (auto begun = connection.execute_batch("BEGIN IMMEDIATE"); !begun) return begun;
  Tx tx(connection);
  bool keep = false;
  try {
    keep = body(tx);
  } catch (...) {
    (void)connection.execute_batch("ROLLBACK");
    throw;
  }
  if (!keep) {
    // The body's own error is what the caller gets back.
    (void)connection.execute_batch("ROLLBACK");
    return {};
  }
  if (auto committed = connection.execute_batch("COMMIT"); !committed) {
    (void)connection.execute_batch("ROLLBACK");
    return committed;
  }
  return {};
}

// ---- Tx --------------------------------------------------------------------------------

DbResult<void> Tx::with_connection(utils::FunctionRef<void(Connection&)> fn) const {
  fn(connection_);
  return {};
}

}  // namespace tavrin::storage::db
