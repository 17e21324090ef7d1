// `LogRedaction` takes out of the log messages bound for the diagnostic report what the
// report promises not to carry: every site's base URL and host (each becomes "[site]")
// and the user's home directory (it becomes "~").
//
// Immutable once built; may be shared between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::commands {

class LogRedaction {
 public:
  // `site_urls` as stored (scheme, host, optional port and path); `home` absolute, or
  // empty for none. A home of "/" alone is ignored: it would swallow every path.
  LogRedaction(const std::vector<std::string>& site_urls, std::string_view home);

  // `message` with every occurrence replaced: whole base URLs first, then bare hosts
  // (with and without port), longest first; then the home directory where it is a whole
  // path component ("/home/al" leaves "/home/alice" alone).
  std::string apply(std::string message) const;

 private:
  std::vector<std::string> site_texts_;  // longest first
  std::string home_;
};

// The user's home directory: $HOME, or the password database's entry when it is unset;
// empty when neither names one.
std::string user_home_directory();

}  // namespace tavrin::commands
