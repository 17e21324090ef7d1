// The write lock of a collection: an advisory lock (flock) on the file "write.lock" in the
// collection's directory. Whoever appends to a collection's logs or replaces any of its
// files holds it, so that two engine instances never write one collection at once,
// whether they live in one process or in two. Readers never take it and never wait for
// it.
//
// The file also holds a write token (u64, little-endian; 0 when absent): a writer puts a
// fresh random token there as soon as it holds the lock, before it changes anything else.
// An instance that remembers the token its view of the collection was read under can
// tell, once it holds the lock, whether another instance has written since.
//
// A `WriteLock` owns its descriptor; the lock is released when the object goes (or when
// the process ends, a crash included). Single-threaded object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "corvane_core/io/io_error.h"

namespace corvane_core::storage {

inline constexpr std::string_view kWriteLockFile = "write.lock";

// What a reader sees of the lock without taking it.
struct WriteLockState {
  std::uint64_t token = 0;
  bool held = false;  // a writer held the lock at that moment
};

class WriteLock {
 public:
  // Takes the lock of the collection in `directory`, waiting while another writer holds
  // it, and creates the lock file when missing. A directory that does not exist, or that
  // was removed while this call waited, is NotFound.
  static io::IoResult<WriteLock> acquire(const std::filesystem::path& directory);

  // The token and whether a writer holds the lock, seen without waiting and without
  // writing anything. A missing lock file (nothing was ever written under the lock) is
  // token 0 and not held.
  static io::IoResult<WriteLockState> observe(const std::filesystem::path& directory);

  WriteLock(WriteLock&& other) noexcept;
  WriteLock& operator=(WriteLock&&) = delete;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock();

  // The token the file held when the lock was taken.
  std::uint64_t token() const { return token_; }
  // Writes a fresh random token into the file and returns it.
  io::IoResult<std::uint64_t> renew();

 private:
  WriteLock(int fd, std::uint64_t token) : fd_(fd), token_(token) {}

  int fd_ = -1;
  std::uint64_t token_ = 0;
};

}  // namespace corvane_core::storage
