#include "wordpress/site_url.h"

#include "utils/ascii.h"

namespace tavrin::wordpress {
Result<void> check_site_url(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (utils::ascii_istarts_with(url, scheme) && url.size() > scheme.size()) return {};
  }
  return tl::unexpected(CommandError::validation("The site URL must start with http:// or https://").message());
}

}  // namespace tavrin::wordpress
