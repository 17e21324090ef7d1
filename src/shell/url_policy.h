// Which addresses the window may show and which it hands to the system. The web view only
// ever shows the application's own scheme; links to the web, mail and telephone go to the
// user's default application; everything else is refused. Pure functions, thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::shell {

inline constexpr std::string_view kAppScheme = "tavrin";
inline constexpr std::string_view kAppOrigin = "tavrin://app";
inline constexpr std::string_view kStartUrl = "tavrin://app/index.html";

// The scheme of an absolute URI, lower-cased; nullopt when the text has none.
std::optional<std::string> uri_scheme(std::string_view uri);

// Whether `uri` belongs to the application's own page (scheme and host exactly).
bool is_app_uri(std::string_view uri);

// The path of an application URI without query and fragment ("/" when empty); nullopt for
// any other URI.
std::optional<std::string> app_uri_path(std::string_view uri);

// Whether `uri` may be opened in the system's default application: http, https, mailto
// and tel only.
bool is_external_uri(std::string_view uri);

}  // namespace tavrin::shell
