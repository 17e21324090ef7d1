#include "wordpress/site_url.h"

#include "utils/ascii.h"

namespace tavrin::wordpress {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && utils::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

Result<void> check_site_url(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (starts_with_ignoring_case(url, scheme) && url.size() > scheme.size()) return {};
  }
  return tl::unexpected(CommandError::validation("The site URL must start with http:// or https://").message());
}

}  // namespace tavrin::wordpress
