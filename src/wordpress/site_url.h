// Site addresses: which base URLs a site may have. Pure function.
#pragma once

#include <string_view>

#include "error.h"

namespace tavrin::wordpress {

// Succeeds for an http:// or https:// address (scheme in any letter case) with something
// after the "//"; otherwise "Validation error: The site URL must start with http:// or
// https://". The address itself is not repeated in the text: it may carry credentials.
Result<void> check_site_url(std::string_view url);

}  // namespace tavrin::wordpress
