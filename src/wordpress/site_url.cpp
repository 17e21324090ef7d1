#include "wordpress/site_url.h"

#include "utils/ascii.h"

namespace tavrin::wordpress {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n\f\v";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && utils::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// What follows "scheme://" or "//", or none when the URL has neither form.
std::optional<std::string_view> after_authority_prefix(std::string_view url) {
  for (std::string_view prefix : {"https://", "http://", "//"}) {
    if (starts_with_ignoring_case(url, prefix)) return url.substr(prefix.size());
  }
  return std::nullopt;
}

// "host" of "host/path?query".
std::string_view host_of(std::string_view authority_and_path) {
  return authority_and_path.substr(0, authority_and_path.find_first_of("/?"));
}

}  // namespace

Result<void> check_site_url(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (starts_with_ignoring_case(url, scheme) && url.size() > scheme.size()) return {};
  }
  return tl::unexpected(CommandError::validation("The site URL must start with http:// or https://").message());
}

std::optional<std::string> permalink_key(std::string_view url, std::string_view base_url) {
  auto first = url.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return std::nullopt;
  url = url.substr(first, url.find_last_not_of(kWhitespace) - first + 1);
  url = url.substr(0, url.find('#'));

  std::string_view host;
  std::string_view rest;
  if (auto absolute = after_authority_prefix(url)) {
    host = host_of(*absolute);
    rest = absolute->substr(host.size());
  } else if (url.starts_with('/')) {
    auto base = after_authority_prefix(base_url);
    if (!base) return std::nullopt;
    host = host_of(*base);
    rest = url;
  } else {
    return std::nullopt;
  }
  if (host.empty()) return std::nullopt;

  auto query_at = rest.find('?');
  std::string_view path = rest.substr(0, query_at);
  std::string_view query = query_at == std::string_view::npos ? std::string_view() : rest.substr(query_at);
  while (path.ends_with('/')) path.remove_suffix(1);

  std::string key = utils::ascii_lowercase(host);
  key.append(path).append(query);
  return key;
}

}  // namespace tavrin::wordpress
