/*
 * Claims the test keyring by taking an exclusive flock on the lock file named in the environment,
 * and holds it until the TestKeyring is destroyed.
 */
#include "support/test_keyring.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tavrin::testing {

TestKeyring::~TestKeyring() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

tl::expected<TestKeyring, std::string> TestKeyring::claim() {
  const char* ready = std::getenv("TAVRIN_KEYRING_READY");
  const char* lock = std::getenv("TAVRIN_KEYRING_LOCK");
  if (!ready || std::string_view(ready) != "1" || !lock || !*lock)
    return tl::unexpected(std::string("no test keyring: run the tests through scripts/with-test-services (make test)"));
  // O_CLOEXEC keeps spawned programs from inheriting the descriptor, which would keep the lock
  // held after this object closes it.
  const int fd = ::open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(std::string("cannot open the keyring lock: ") + std::strerror(errno));
  // Blocks until every other holder releases the lock; a wait interrupted by a signal is retried.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return tl::unexpected("cannot lock the keyring lock: " + reason);
  }
  return TestKeyring(fd);
}

}  // namespace tavrin::testing
