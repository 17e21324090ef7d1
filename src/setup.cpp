/*
 * Performs start-up. It resolves and creates the data directory, takes an exclusive non-blocking
 * flock on tavrin.lock there, and then opens tavrin.db and wraps it in a shared AppState. The lock
 * comes before the database, so a second instance fails without opening it. InstanceLock owns the
 * descriptor, and a move clears the source so only one destructor closes it. The SetupResult keeps
 * the lock alive through a shared pointer for as long as the caller holds it.
 */
#include "setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging.h"

namespace tavrin {
namespace {

constexpr std::string_view kTarget = "tavrin";
constexpr const char* kDatabaseFile = "tavrin.db";
constexpr const char* kLockFile = "tavrin.lock";

}  // namespace

Result<InstanceLock> InstanceLock::acquire(const std::filesystem::path& data_dir) {
  auto path = data_dir / kLockFile;
  // O_CREAT lets the first run create the file, and O_CLOEXEC keeps child processes from
  // inheriting the descriptor and with it the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(fmt::format("Failed to open instance lock {}: {}", path.string(), std::strerror(errno)));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved first because close may overwrite it.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return tl::unexpected(fmt::format("Tavrin is already running with the data directory {}", data_dir.string()));
    }
    return tl::unexpected(fmt::format("Failed to lock {}: {}", path.string(), std::strerror(error)));
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::string quoted_path(const std::filesystem::path& path) {
  std::string out = "\"";
  // Bytes are read as unsigned, so bytes of 0x80 and above pass through unchanged instead of
  // comparing as negative.
  for (unsigned char c : path.string()) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

Result<SetupResult> setup_application(const AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return tl::unexpected(std::string("Failed to get app data dir"));

  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return tl::unexpected("Failed to create app data dir: " + ec.message());

  auto lock = InstanceLock::acquire(*data_dir);
  if (!lock) return tl::unexpected(lock.error());

  auto db_path = *data_dir / kDatabaseFile;
  logging::info(kTarget, "Database path: {}", quoted_path(db_path));
  auto db = storage::db::Database::open(db_path);
  // Returning here destroys the acquired lock, which closes its descriptor and frees the data
  // directory again.
  if (!db) return tl::unexpected("Failed to initialize database: " + db.error().message);
  logging::info(kTarget, "Database initialized successfully");

  auto state = std::make_shared<AppState>(std::shared_ptr<storage::db::Database>(std::move(*db)));
  logging::info(kTarget, "Application setup complete");
  return SetupResult{std::move(state), std::make_shared<InstanceLock>(std::move(*lock))};
}

}  // namespace tavrin
