// The private gnome-keyring that scripts/services/keyring.sh starts for the test run.
// gnome-keyring mishandles items created by several clients at once (one of two
// concurrent creations never gets its answer), so a test that talks to it holds this
// exclusive claim, shared by every test process of the run, for its whole length.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace tavrin::testing {

class TestKeyring {
 public:
  TestKeyring(const TestKeyring&) = delete;
  TestKeyring& operator=(const TestKeyring&) = delete;
  TestKeyring(TestKeyring&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~TestKeyring();

  // Waits for the claim. Fails (with the reason) when the test keyring is not running.
  static tl::expected<TestKeyring, std::string> claim();

 private:
  explicit TestKeyring(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tavrin::testing
