/*
 * Builds the single web view and its window, and follows the page's loads. The constructor wires
 * the view in a fixed order: its own scheme on an ephemeral context, the link script, the bridge,
 * the navigation policy and the shell handle, all before the start page is requested. Load events
 * tell the handle whether the application's page is ready and run the first-load callback once; a
 * crashed web content process is reloaded.
 */
#include "shell/main_window.h"

#include <string>

#include "logging.h"
#include "shell/app_scheme.h"
#include "shell/navigation_policy.h"
#include "shell/opener.h"
#include "shell/url_policy.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::window";

// Developer tools switch both the inspector and the console echo; window opening by script,
// clipboard access, file-URL access and back-forward gestures are off regardless.
WebKitSettings* make_settings(const WindowOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return settings;
}

}  // namespace

MainWindow::MainWindow(AssetServer& assets, Bridge& bridge, ShellHandle& handle, const WindowOptions& options)
    : handle_(handle) {
  // No cookies, caches or storage on disk: the interface keeps nothing between launches.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  register_app_scheme(context, assets);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start in the top frame only, so the link script is in place before the
  // page's own scripts run.
  WebKitUserScript* links = webkit_user_script_new(kLinkClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, links);
  webkit_user_script_unref(links);

  WebKitSettings* settings = make_settings(options);
  // The view keeps its own references to context, content manager and settings, so the local ones
  // are dropped right after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  bridge.install(webkit_web_view_get_user_content_manager(view_), view_);
  install_navigation_policy(view_);
  handle_.attach(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWindowWidth;
  limits.min_height = kMinWindowHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (options.application) gtk_window_set_application(GTK_WINDOW(window_), options.application);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  std::string start(kStartUrl);
  // The page starts loading before the window is shown; its load events reach on_load_changed,
  // connected above.
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  logging::debug(kTarget, "Window \"main\" shown");
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // Each new load marks the page not ready until its finish shows the application's address; a
    // finished load of any other address stays not ready.
    self->handle_.set_page_ready(false);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    bool ours = uri && is_app_uri(uri);
    self->handle_.set_page_ready(ours);
    if (ours && self->first_load_) {
      // The callback is moved out and cleared before it runs, so it fires at most once even if it
      // starts another load.
      auto callback = std::move(self->first_load_);
      self->first_load_ = nullptr;
      callback();
    }
  }
}

void MainWindow::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  logging::error(kTarget, "The web content process ended unexpectedly ({}); reloading the page",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  // Any termination reason leads to one reload; the log tells only the memory limit apart from
  // every other cause.
  webkit_web_view_reload(view);
}

}  // namespace tavrin::shell
