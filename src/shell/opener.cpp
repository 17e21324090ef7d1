/*
 * Launches allowed links in the desktop's default application and carries the page script that
 * sends link clicks there. The script posts a "shell:open_url" command to the page's "tavrin"
 * message handler. `open_external` checks the scheme again through `is_external_uri` before
 * launching anything, so a refused scheme never reaches GIO.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <string>

#include "logging.h"
#include "shell/url_policy.h"

namespace tavrin::shell {
namespace {
constexpr std::string_view kTarget = "tavrin::shell::opener";
}

Result<void> open_external(std::string_view uri) {
  if (!is_external_uri(uri)) {
    auto scheme = uri_scheme(uri);
    return tl::unexpected("Refusing to open a link with scheme " + (scheme ? *scheme : std::string("(none)")));
  }
  // Copied because a string_view need not end in a NUL, and GIO takes a C string.
  std::string text(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    // The message is copied out before g_clear_error frees the error.
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    logging::warn(kTarget, "Failed to open link: {}", message);
    return tl::unexpected("Failed to open link: " + message);
  }
  logging::debug(kTarget, "Opened link in the default application");
  return {};
}

// A same-window link clicked without Ctrl or Shift returns early and navigates normally, so the
// web view's navigation policy decides it. `Promise.resolve` wraps whatever postMessage returns,
// so a failure is only logged to the console.
const char* const kLinkClickScript = R"JS(
(function () {
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrin;
    if (!handler) return;
    Promise.resolve(handler.postMessage(JSON.stringify({ cmd: "shell:open_url", args: { url: url.href } })))
      .catch(function (error) { console.warn("Opening a link failed:", error); });
  });
})();
)JS";

}  // namespace tavrin::shell
