// Automation mode, for the window tests: when TAVRIN_AUTOMATION_SOCKET names a Unix
// socket, the shell connects to it once the page has loaded and answers one JSON request
// per line with one JSON reply per line ({"id", "ok", "value"|"error"}):
//   {"id":1,"op":"eval","script":"<async function body>"}  runs it in the page, answers its value
//   {"id":2,"op":"emit","event":"name","payloads":[...]}   emits them in order from a worker thread
//   {"id":3,"op":"click","x":10,"y":20,"count":1}          clicks the page there with the primary button
//   {"id":4,"op":"move","x":10,"y":20}                     moves the pointer there (hover)
//   {"id":5,"op":"scroll","x":10,"y":20,"steps":3}         turns the wheel there (negative: up)
//   {"id":6,"op":"type","text":"abc"}                      types the text, one key stroke a character
//   {"id":7,"op":"key","key":"Tab","modifiers":["Shift"]}  presses and releases one key
//   {"id":8,"op":"snapshot","path":"/x.png"}               saves the visible page as PNG
//   {"id":9,"op":"add_script","source":"..."}              runs it at the start of every later
//                                                          page load (top frame), then reloads;
//                                                          answers once the page has loaded
//   {"id":10,"op":"load_foreign","html":"...","uri":"https://..."}
//                                                          shows a document of another origin
//                                                          past the navigation policy (as a page
//                                                          that slipped through would be); answers
//                                                          its address once loaded
// Pointer and keyboard input are real GTK events for the web view (synthetic_input.h):
// they reach the page as a user's would, trusted and with user activation. On connecting,
// the shell activates its window and focuses the web view, as a window manager would.
// It drives the real window from outside, like a browser driver; without the variable it
// does nothing. Main thread only.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "app_handle.h"
#include "json/json.h"

namespace tavrin::shell {

inline constexpr const char* kAutomationSocketEnv = "TAVRIN_AUTOMATION_SOCKET";

// The socket path when automation mode is on.
std::optional<std::string> automation_socket_from_env();

class Automation {
 public:
  Automation(WebKitWebView* view, AppHandle& handle) : view_(view), handle_(handle) {}
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  // Connects and starts answering; a failure is logged and leaves automation off.
  void connect(const std::string& socket_path);

 private:
  static void on_line(GObject* source, GAsyncResult* result, gpointer self);
  void read_next();
  void handle(const std::string& line);
  void reply(const json::Json& id, bool ok, json::Json value);
  // Answers `id` with the view's address when the load just started has finished.
  void reply_when_loaded(json::Json id);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error, gpointer self);
  void finish_load(bool ok, json::Json value);

  WebKitWebView* view_;
  AppHandle& handle_;
  GSocketConnection* connection_ = nullptr;
  GDataInputStream* input_ = nullptr;
  std::optional<json::Json> load_reply_;  // the id waiting for the current load
  std::vector<gulong> blocked_policy_;     // the navigation policy's handlers, off for one load
  bool load_signals_connected_ = false;
};

}  // namespace tavrin::shell
