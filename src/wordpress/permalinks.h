// Which crawled post a link points to. WordPress writes its links with the host of its own
// address setting, which need not be the address the site was added under ("localhost"
// against "127.0.0.1", with or without "www."), so a link is matched to a permalink by its
// path once its host is known to be one of the site's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavrin::wordpress {

// Where a URL points: its host (ASCII lower case, without a leading "www."; none for a
// root-relative URL) and its path with query, without fragment or trailing '/'
// ("https://www.Site.com/a/?x#y" gives "site.com" and "/a?x"). None for a URL that is
// neither absolute (http, https or protocol-relative) nor root-relative, or has no host.
struct UrlTarget {
  std::optional<std::string> host;
  std::string path;
};
std::optional<UrlTarget> url_target(std::string_view url);

// The crawled posts by permalink. The site's hosts are the host of its base URL and the
// hosts of the permalinks added. Not thread-safe to build; const use is.
class PermalinkIndex {
 public:
  explicit PermalinkIndex(std::string_view base_url);

  // Records the post `id` under its permalink; the first post of a path keeps it.
  void add(std::string_view permalink, std::int64_t id);

  // Whether `url` is an absolute address on one of the site's hosts.
  bool on_site(std::string_view url) const;

  // The post whose permalink has the path of `url`, when `url` is root-relative or on one
  // of the site's hosts; none otherwise.
  std::optional<std::int64_t> find(std::string_view url) const;

 private:
  std::unordered_set<std::string> hosts_;
  std::unordered_map<std::string, std::int64_t> ids_;  // by path
};

}  // namespace tavrin::wordpress
