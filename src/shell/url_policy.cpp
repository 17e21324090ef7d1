/*
 * Classifies URIs from their text alone. uri_scheme reads an RFC 3986 scheme. is_app_uri matches
 * the application origin case-insensitively and requires the host to end there. app_uri_path
 * builds on is_app_uri, and is_external_uri allows a fixed list of schemes.
 */
#include "shell/url_policy.h"

#include <array>
#include <cctype>

namespace tavrin::shell {
namespace {

constexpr std::array<std::string_view, 4> kExternalSchemes{"http", "https", "mailto", "tel"};

}  // namespace

std::optional<std::string> uri_scheme(std::string_view uri) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  auto colon = uri.find(':');
  // ":x" and text without any colon have no scheme.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = uri[i];
    // The first character must be a letter: "1http:x" has no scheme, while "h2+x:" does.
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool is_app_uri(std::string_view uri) {
  // The origin must end where the host ends: "tavrin://app.evil/" and "tavrin://app@evil/"
  // name other hosts.
  if (uri.size() < kAppOrigin.size()) return false;
  for (std::size_t i = 0; i < kAppOrigin.size(); ++i) {
    // Only `uri` is lower-cased, so kAppOrigin has to be written in lower case.
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kAppOrigin[i]) return false;
  }
  return uri.size() == kAppOrigin.size() || std::string_view("/?#").find(uri[kAppOrigin.size()]) != std::string_view::npos;
}

std::optional<std::string> app_uri_path(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  auto path = uri.substr(kAppOrigin.size());
  auto end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  if (path.empty()) return std::string("/");
  return std::string(path);
}

bool is_external_uri(std::string_view uri) {
  auto scheme = uri_scheme(uri);
  if (!scheme) return false;
  for (auto allowed : kExternalSchemes) {
    if (*scheme == allowed) return true;
  }
  return false;
}

}  // namespace tavrin::shell
