/*
 * Hides site addresses and the user's home directory in log messages, replacing them with "[site]"
 * and "~". The constructor collects each site URL's forms and orders them longest first; `apply`
 * replaces every site text, then the home path wherever it is not part of a longer name.
 * `user_home_directory` supplies the home: HOME when set and non-empty, else the password database
 * entry.
 */
#include "commands/log_redaction.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tavrin::commands {
namespace {

constexpr std::string_view kSiteMark = "[site]";
constexpr std::string_view kHomeMark = "~";

// The texts that name a site: its base URL (without a trailing "/"), its authority
// ("host:port") and its bare host.
void add_url_forms(std::string_view url, std::vector<std::string>& texts) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (url.empty()) return;
  texts.emplace_back(url);
  auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Drops any "user:pass@" part so that only host and port remain.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return;
  texts.emplace_back(authority);
  // The host without its port; a bracketed IPv6 address keeps its brackets.
  auto colon = authority.rfind(':');
  // Example: "[::1]:8080" splits at its last colon, with no "]" after it, giving "[::1]"; a bare
  // "[::1]" has its last colon before "]", so it adds no host form.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos && colon > 0) {
    texts.emplace_back(authority.substr(0, colon));
  }
}

// A dot may end a sentence as well as continue a name: the home is replaced before one.
bool continues_a_name(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

}  // namespace

LogRedaction::LogRedaction(const std::vector<std::string>& site_urls, std::string_view home) {
  for (const auto& url : site_urls) add_url_forms(url, site_texts_);
  std::sort(site_texts_.begin(), site_texts_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  site_texts_.erase(std::unique(site_texts_.begin(), site_texts_.end()), site_texts_.end());
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // Only an absolute path longer than "/" is kept; otherwise `home_` stays empty and no home is
  // replaced.
  if (home.size() > 1 && home.front() == '/') home_ = std::string(home);
}

std::string LogRedaction::apply(std::string message) const {
  for (const auto& text : site_texts_) {
    // The search resumes past the inserted mark, so the mark itself is never matched again.
    for (auto at = message.find(text); at != std::string::npos; at = message.find(text, at + kSiteMark.size())) {
      message.replace(at, text.size(), kSiteMark);
    }
  }
  if (!home_.empty()) {
    for (auto at = message.find(home_); at != std::string::npos; at = message.find(home_, at)) {
      std::size_t end = at + home_.size();
      // Example with home "/home/ann": "/home/anna/x" is skipped because "a" follows the match,
      // while "/home/ann/x" and "/home/ann." become "~/x" and "~.".
      bool inside_a_name = (at > 0 && continues_a_name(message[at - 1])) ||
                           (end < message.size() && continues_a_name(message[end]));
      if (inside_a_name) {
        // A rejected match moves on by one character, so an overlapping later match is still
        // found.
        ++at;
        continue;
      }
      message.replace(at, home_.size(), kHomeMark);
      at += kHomeMark.size();
    }
  }
  return message;
}

std::string user_home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // Falls back to 16384 bytes when sysconf reports no limit.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace tavrin::commands
