// Keeps the web view on the application's own page. Navigations to the application's
// scheme proceed; a link the user follows to the web, mail or telephone opens in the
// system's default application; every other navigation and every new window is refused.
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tavrin::shell {

void install_navigation_policy(WebKitWebView* view);

}  // namespace tavrin::shell
