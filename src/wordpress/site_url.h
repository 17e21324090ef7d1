// Site addresses: which base URLs a site may have, and the form in which a link's URL is
// matched against the permalinks of a site's posts. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace tavrin::wordpress {

// Succeeds for an http:// or https:// address (scheme in any letter case) with something
// after the "//"; otherwise "Validation error: The site URL must start with http:// or
// https://". The address itself is not repeated in the text: it may carry credentials.
Result<void> check_site_url(std::string_view url);

// The key under which a link and a permalink are compared: host in lower case, then path
// and query, without scheme, fragment or trailing '/' ("https://Site.com/a/?x" and
// "http://site.com/a?x" share "site.com/a?x"). A root-relative URL ("/a/") takes the host
// of `base_url`. None for a URL that names no host: a relative path or another scheme.
std::optional<std::string> permalink_key(std::string_view url, std::string_view base_url);

}  // namespace tavrin::wordpress
