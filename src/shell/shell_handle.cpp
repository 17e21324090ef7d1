/*
 * Forwards AppHandle calls to the process and build helpers and carries events to the page. `emit`
 * queues from any thread and posts a delivery to the main loop. The delivery runs one script in
 * the attached web view once the page is ready.
 */
#include "shell/shell_handle.h"

#include "build_config.h"
#include "shell/main_thread.h"
#include "shell/process_control.h"

namespace tavrin::shell {

void ShellHandle::emit(std::string_view event, const json::OrderedJson& payload) {
  // A delivery is posted only when push reports true.
  if (queue_.push(PendingEvent{std::string(event), json::dump(payload)})) schedule_delivery();
}

std::optional<std::filesystem::path> ShellHandle::app_data_dir() const { return default_app_data_dir(); }

std::string ShellHandle::version() const { return std::string(build::kVersion); }

void ShellHandle::exit(int code) { exit_process(code); }

void ShellHandle::restart() { (void)restart_process(); }

void ShellHandle::attach(WebKitWebView* view) { view_ = view; }

void ShellHandle::set_page_ready(bool ready) {
  page_ready_ = ready;
  if (ready) schedule_delivery();
}

void ShellHandle::schedule_delivery() {
  // The handle lives for the whole process, so the queued call may keep `this`.
  post_to_main([this] { deliver(); });
}

void ShellHandle::deliver() {
  if (!view_ || !page_ready_) {
    // Until a view is attached and the page is ready, the queue is told to defer;
    // set_page_ready(true) posts a fresh delivery later.
    queue_.defer();
    return;
  }
  auto events = queue_.drain();
  if (events.empty()) return;
  // All drained events go into one script, evaluated with no completion callback, so script errors
  // are not reported back here.
  auto script = event_delivery_script(events);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace tavrin::shell
