// The program's presence in the desktop session: one instance per session under the
// application identifier, as a GtkApplication on the session bus. A second launch finds
// the first one there, asks it to bring its window forward and ends, before it has opened
// anything of the application's own. Without a session bus every launch is a first one
// (the data directory's instance lock then refuses the second). Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tavrin::shell {

// TAVRIN_APPLICATION_ID, when set to a valid identifier, replaces the desktop identifier,
// so that separate copies (the window tests) can run side by side on one session bus. It
// changes nothing else: the data directory keeps its own name.
inline constexpr const char* kApplicationIdEnv = "TAVRIN_APPLICATION_ID";

// The identifier to register: `com.tavrin.app` unless the variable above replaces it.
std::string desktop_application_id();

class DesktopInstance {
 public:
  // Registers on the session bus (the display must already be open). Lives until the
  // process ends.
  DesktopInstance();
  DesktopInstance(const DesktopInstance&) = delete;
  DesktopInstance& operator=(const DesktopInstance&) = delete;

  // True when another process already holds the identifier in this session.
  bool is_remote() const;

  // Remote only: asks the first instance to present its window and waits until the
  // request has left this process.
  void ask_primary_to_present();

  // First instance only: `present` runs on the main loop whenever a later launch asks.
  void on_present_request(std::function<void()> present);

  // The window's application (set before the window is shown, so the desktop can match
  // the window with its entry); nullptr when registering failed.
  GtkApplication* application() const;

  // Gives the identifier up at once (before the process image is replaced), so the
  // restarted program is a first instance again instead of asking the old one.
  void release();

 private:
  static void on_activate(GApplication* application, gpointer self);

  GtkApplication* application_ = nullptr;
  std::string id_;
  std::function<void()> present_;
};

}  // namespace tavrin::shell
