// The application's one window, "main": a GTK window holding the web view that shows the
// embedded interface. Title, size and flags are fixed at build time. Main thread only;
// the window lives until the process ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/shell_handle.h"

namespace tavrin::shell {

inline constexpr const char* kWindowTitle = "Tavrin - AI Internal Linking for WordPress";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kMinWindowWidth = 800;
inline constexpr int kMinWindowHeight = 600;

struct WindowOptions {
  bool developer_tools = false;  // web inspector and the page's console on stdout
  GtkApplication* application = nullptr;  // the desktop application the window belongs to
};

class MainWindow {
 public:
  // Builds the web view (own scheme, bridge, link routing, navigation lock) and the window,
  // shows it and starts loading the page.
  MainWindow(AssetServer& assets, Bridge& bridge, ShellHandle& handle, const WindowOptions& options);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }

  // Called once, when the application's page has loaded for the first time.
  void on_first_load(std::function<void()> callback) { first_load_ = std::move(callback); }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  ShellHandle& handle_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<void()> first_load_;
};

}  // namespace tavrin::shell
