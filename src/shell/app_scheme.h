// Serves the embedded interface to the web view under the application's own URI scheme
// ("tavrin://app/..."), marked secure and CORS-enabled so that module scripts load.
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/asset_server.h"

namespace tavrin::shell {

// Registers the scheme on `context`; `server` must outlive the context.
void register_app_scheme(WebKitWebContext* context, AssetServer& server);

}  // namespace tavrin::shell
