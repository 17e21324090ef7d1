#include "shell/navigation_policy.h"

#include <string>

#include "logging.h"
#include "shell/opener.h"
#include "shell/url_policy.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::navigation";

std::string uri_of(WebKitNavigationAction* action) {
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return raw ? raw : "";
}

// A navigation that may not happen in the view: only what the user asked for leaves the
// application, and only to the allowed schemes.
void send_elsewhere(WebKitNavigationAction* action) {
  auto uri = uri_of(action);
  if (webkit_navigation_action_is_user_gesture(action) && is_external_uri(uri)) {
    (void)open_external(uri);
    return;
  }
  auto scheme = uri_scheme(uri);
  logging::warn(kTarget, "Blocked a navigation to a {} address", scheme ? *scheme : std::string("schemeless"));
}

void decide_navigation(WebKitNavigationPolicyDecision* decision, bool new_window) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  if (!new_window && is_app_uri(uri_of(action))) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  send_elsewhere(action);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
      return TRUE;
    default:
      return FALSE;
  }
}

// A window the page's script opens (window.open) never becomes a view of its own.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  send_elsewhere(action);
  return nullptr;
}

}  // namespace

void install_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace tavrin::shell
