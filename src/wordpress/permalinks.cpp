#include "wordpress/permalinks.h"

#include "utils/ascii.h"

namespace tavrin::wordpress {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n\f\v";

// What follows "scheme://" or "//", or none when the URL has neither form.
std::optional<std::string_view> after_authority_prefix(std::string_view url) {
  for (std::string_view prefix : {"https://", "http://", "//"}) {
    if (utils::ascii_istarts_with(url, prefix)) return url.substr(prefix.size());
  }
  return std::nullopt;
}

std::string site_host(std::string_view host) {
  std::string lower = utils::ascii_lowercase(host);
  if (lower.starts_with("www.")) lower.erase(0, 4);
  return lower;
}

}  // namespace

std::optional<UrlTarget> url_target(std::string_view url) {
  auto first = url.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return std::nullopt;
  url = url.substr(first, url.find_last_not_of(kWhitespace) - first + 1);
  url = url.substr(0, url.find('#'));

  UrlTarget target;
  std::string_view rest;
  if (auto absolute = after_authority_prefix(url)) {
    std::string_view host = absolute->substr(0, absolute->find_first_of("/?"));
    if (host.empty()) return std::nullopt;
    target.host = site_host(host);
    rest = absolute->substr(host.size());
  } else if (url.starts_with('/')) {
    rest = url;
  } else {
    return std::nullopt;
  }
  auto query_at = rest.find('?');
  std::string_view path = rest.substr(0, query_at);
  while (path.ends_with('/')) path.remove_suffix(1);
  target.path = std::string(path);
  if (query_at != std::string_view::npos) target.path.append(rest.substr(query_at));
  return target;
}

PermalinkIndex::PermalinkIndex(std::string_view base_url) {
  if (auto base = url_target(base_url); base && base->host) hosts_.insert(*base->host);
}

void PermalinkIndex::add(std::string_view permalink, std::int64_t id) {
  auto target = url_target(permalink);
  if (!target) return;
  if (target->host) hosts_.insert(*target->host);
  ids_.try_emplace(std::move(target->path), id);
}

bool PermalinkIndex::on_site(std::string_view url) const {
  auto target = url_target(url);
  return target && target->host && hosts_.contains(*target->host);
}

std::optional<std::int64_t> PermalinkIndex::find(std::string_view url) const {
  auto target = url_target(url);
  if (!target || (target->host && !hosts_.contains(*target->host))) return std::nullopt;
  auto found = ids_.find(target->path);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tavrin::wordpress
