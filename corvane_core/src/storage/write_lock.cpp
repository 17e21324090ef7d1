#include "corvane_core/storage/write_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "corvane_core/io/codec.h"

namespace corvane_core::storage {

namespace {

using io::IoError;
using io::IoResult;

tl::unexpected<IoError> system_error(int error_number) { return tl::unexpected(IoError::from_errno(error_number)); }

IoResult<int> open_lock_file(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_error(errno);
  return fd;
}

int lock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// The token in the file; 0 while it holds none yet.
IoResult<std::uint64_t> read_token(int fd) {
  std::uint8_t bytes[8];
  ssize_t got;
  do {
    got = ::pread(fd, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return system_error(errno);
  if (got < static_cast<ssize_t>(sizeof bytes)) return 0;
  return io::load_le<std::uint64_t>(bytes);
}

}  // namespace

IoResult<WriteLock> WriteLock::acquire(const std::filesystem::path& directory) {
  const std::filesystem::path path = directory / kWriteLockFile;
  for (;;) {
    auto fd = open_lock_file(path, O_RDWR | O_CREAT);
    if (!fd) return tl::unexpected(fd.error());
    auto fail = [fd = *fd](int error_number) {
      ::close(fd);
      return system_error(error_number);
    };
    if (lock(*fd, LOCK_EX) != 0) return fail(errno);
    // While this call waited, the holder may have removed the directory (a deleted
    // collection) and someone may have made it anew: the lock only counts on the file
    // that is in place now.
    struct stat held {};
    struct stat current {};
    if (::fstat(*fd, &held) != 0) return fail(errno);
    if (::stat(path.c_str(), &current) != 0) return fail(errno);
    if (held.st_dev != current.st_dev || held.st_ino != current.st_ino) {
      ::close(*fd);
      continue;
    }
    auto token = read_token(*fd);
    if (!token) {
      ::close(*fd);
      return tl::unexpected(token.error());
    }
    return WriteLock(*fd, *token);
  }
}

IoResult<WriteLockState> WriteLock::observe(const std::filesystem::path& directory) {
  auto fd = open_lock_file(directory / kWriteLockFile, O_RDONLY);
  if (!fd) {
    if (fd.error().kind() == io::IoErrorKind::NotFound) return WriteLockState{};
    return tl::unexpected(fd.error());
  }
  WriteLockState state;
  auto token = read_token(*fd);
  if (token) {
    state.token = *token;
    // A shared lock is granted at once unless a writer holds the lock; it is given back
    // at once, so a writer waits for it no longer than these two calls.
    if (lock(*fd, LOCK_SH | LOCK_NB) == 0) {
      (void)lock(*fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
      state.held = true;
    } else {
      token = system_error(errno);
    }
  }
  ::close(*fd);
  if (!token) return tl::unexpected(token.error());
  return state;
}

WriteLock::WriteLock(WriteLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), token_(other.token_) {}

WriteLock::~WriteLock() {
  if (fd_ < 0) return;
  // Explicitly: a child forked meanwhile shares the descriptor, and with it the lock.
  (void)lock(fd_, LOCK_UN);
  ::close(fd_);
}

IoResult<std::uint64_t> WriteLock::renew() {
  std::uint64_t token = 0;
  while (token == 0) {  // 0 means "no token"
    const ssize_t got = ::getrandom(&token, sizeof token, 0);
    if (got < 0 && errno != EINTR) return system_error(errno);
  }
  std::uint8_t bytes[8];
  io::store_le(bytes, token);
  ssize_t written;
  do {
    written = ::pwrite(fd_, bytes, sizeof bytes, 0);
  } while (written < 0 && errno == EINTR);
  if (written < 0) return system_error(errno);
  if (written != static_cast<ssize_t>(sizeof bytes)) return tl::unexpected(IoError::other("failed to write whole buffer"));
  token_ = token;
  return token;
}

}  // namespace corvane_core::storage
