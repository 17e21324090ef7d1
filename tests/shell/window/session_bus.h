// A D-Bus session bus of the test's own (dbus-daemon), for tests that need the desktop
// session to themselves: the program's real identifier registered there meets no other
// test's copy. Stopped when the object goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tavrin::testing {

class PrivateSessionBus {
 public:
  // Starts the daemon with its socket in `dir`; the test fails when it does not start.
  explicit PrivateSessionBus(const std::filesystem::path& dir);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
