// `Database` is the application's handle on `tavrin.db`: one SQLite connection behind
// one mutex. Opening it brings the schema up to date; afterwards every record operation
// of the program is one of its methods (see repositories.h), and `transaction` groups
// several of them into one atomic write.
//
// Thread-safety: every method may be called from any thread; calls are serialised by the
// mutex (no pool, no second connection). An exception that escapes while the mutex is
// held poisons the handle: from then on every call fails with the poisoned-lock error
// until the process restarts. Lock order: the job registry's lock may be held while this
// mutex is taken, never the reverse.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

#include "storage/db/connection.h"
#include "storage/db/error.h"
#include "storage/db/repositories.h"

namespace tavrin::storage::db {

inline constexpr std::string_view kDatabaseFileName = "tavrin.db";
inline constexpr std::string_view kPoisonedMessage = "Database lock poisoned — a previous operation panicked";
inline constexpr int kPoisonedCode = 6;  // SQLITE_LOCKED

class Database;

// An open transaction: the same repository methods as `Database`, run on the connection
// whose lock the enclosing `Database::transaction` already holds. Valid only inside that
// call's callback, on its thread.
class Tx final : public Repositories {
 private:
  friend class Database;
  explicit Tx(Connection& connection) : connection_(connection) {}
  DbResult<void> with_connection(utils::FunctionRef<void(Connection&)> fn) const override;

  Connection& connection_;
};

class Database final : public Repositories {
 public:
  // The connection, locked until this object is destroyed. If it is destroyed by an
  // escaping exception, the handle is poisoned.
  class LockedConn {
   public:
    LockedConn(LockedConn&& other) noexcept;
    LockedConn& operator=(LockedConn&&) = delete;
    ~LockedConn();

    Connection& operator*() const { return database_->connection_; }
    Connection* operator->() const { return &database_->connection_; }

   private:
    friend class Database;
    LockedConn(const Database& database, std::unique_lock<std::mutex> lock);

    const Database* database_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_start_;
  };

  // Opens or creates the database file at `path` (read-write, foreign keys enforced, WAL
  // journal with synchronous=NORMAL, busy time-out 5000 ms) and applies the pending
  // migrations. A file that cannot be opened gives SQLite's error; a migration failure is
  // logged as "Migration failed: {}" and gives a database error "Migration failed".
  static DbResult<std::unique_ptr<Database>> open(const std::filesystem::path& path);

  ~Database();

  // Takes the lock (waiting for it) and returns the connection, or the poisoned-lock
  // error. Calling it again on a thread that holds the lock is an error, not a deadlock.
  DbResult<LockedConn> conn() const;

  // Runs `fn(Tx&)` inside one transaction under one hold of the lock: committed when `fn`
  // returns a value, rolled back when it returns an error (which is returned) or throws
  // (the exception propagates and the handle is poisoned). `fn` returns a DbResult and
  // must reach the database only through its `Tx`.
  template <class F>
  auto transaction(F&& fn) const -> std::invoke_result_t<F, Tx&> {
    std::optional<std::invoke_result_t<F, Tx&>> result;
    auto status = run_transaction([&](Tx& tx) {
      result.emplace(fn(tx));
      return result->has_value();
    });
    if (!status) return tl::unexpected(std::move(status.error()));
    return std::move(*result);
  }

 private:
  explicit Database(Connection connection) : connection_(std::move(connection)) {}

  DbResult<void> with_connection(utils::FunctionRef<void(Connection&)> fn) const override;
  // Begins, runs `body` (false: roll back) and commits; an error only when the
  // transaction itself fails.
  DbResult<void> run_transaction(utils::FunctionRef<bool(Tx&)> body) const;

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;  // guarded by mutex_
  mutable std::atomic<std::thread::id> owner_{};
  mutable Connection connection_;
};

}  // namespace tavrin::storage::db
