// The desktop shell's application handle: events go through one queue to the page,
// the data directory and version come from the build, and exit and restart act on the
// process. `emit`, `exit` and `restart` are safe from any thread; `attach` and
// `set_page_ready` belong to the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include "app_handle.h"
#include "shell/event_queue.h"

namespace tavrin::shell {

class ShellHandle : public AppHandle {
 public:
  ShellHandle() = default;
  ShellHandle(const ShellHandle&) = delete;
  ShellHandle& operator=(const ShellHandle&) = delete;

  // Never blocks: the event is queued and delivered by the main loop, in call order.
  void emit(std::string_view event, const json::OrderedJson& payload) override;
  std::optional<std::filesystem::path> app_data_dir() const override;
  std::string version() const override;
  [[noreturn]] void exit(int code) override;
  // Returns only when the restart failed (it is logged).
  void restart() override;

  // The web view that receives the events (main thread).
  void attach(WebKitWebView* view);
  // Whether the application's page is loaded and can take events; turning ready delivers
  // what waited (main thread).
  void set_page_ready(bool ready);

 private:
  void schedule_delivery();
  void deliver();  // main thread

  EventQueue queue_;
  WebKitWebView* view_ = nullptr;  // main thread only
  bool page_ready_ = false;        // main thread only
};

}  // namespace tavrin::shell
