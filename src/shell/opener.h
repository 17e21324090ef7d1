// Hands web, mail and telephone links to the user's default application, and the script
// that routes the page's link clicks there. Call `open_external` on the main thread.
#pragma once

#include <string_view>

#include "error.h"

namespace tavrin::shell {

// Opens `uri` with the system's default application for its scheme. Refuses every scheme
// but http, https, mailto and tel.
Result<void> open_external(std::string_view uri);

// Injected at document start into the application's page: a click with the primary button,
// without Meta or Alt, on a link that targets a new window (or on any link while Ctrl or
// Shift is held) whose scheme is http, https, mailto or tel opens the link through the
// shell instead of the web view. Clicks the page handled itself are left alone.
extern const char* const kLinkClickScript;

}  // namespace tavrin::shell
