/*
 * Keeps one instance per desktop session by registering a GtkApplication under the application
 * identifier in the constructor. A later launch sees is_remote and calls ask_primary_to_present,
 * which activates the first instance; there on_activate runs the callback set with
 * on_present_request. release drops the bus name before a restart.
 */
#include "shell/desktop_instance.h"

#include <cstdlib>

#include "app_handle.h"
#include "logging.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::instance";

}  // namespace

std::string desktop_application_id() {
  const char* override_id = std::getenv(kApplicationIdEnv);
  // An unset or empty variable falls through silently; a set but invalid one is logged and the
  // default is used.
  if (override_id && *override_id) {
    if (g_application_id_is_valid(override_id)) return override_id;
    logging::warn(kTarget, "Ignoring {}: \"{}\" is not a valid application identifier", kApplicationIdEnv,
                  override_id);
  }
  return std::string(kAppIdentifier);
}

DesktopInstance::DesktopInstance() : id_(desktop_application_id()) {
  application_ = gtk_application_new(id_.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  GError* error = nullptr;
  // Without a session bus GLib registers a lone instance and says nothing; a bus that
  // answers with an error is logged, and the program goes on as a lone instance.
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    logging::warn(kTarget, "Cannot register {} on the session bus: {}", id_, error ? error->message : "unknown");
    g_clear_error(&error);
  }
}

bool DesktopInstance::is_remote() const {
  // Registration is checked first, since GLib only answers whether an application is remote once
  // it is registered.
  return g_application_get_is_registered(G_APPLICATION(application_)) &&
         g_application_get_is_remote(G_APPLICATION(application_));
}

void DesktopInstance::ask_primary_to_present() {
  logging::info(kTarget, "Tavrin is already running; bringing its window forward");
  g_application_activate(G_APPLICATION(application_));
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_))) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

GtkApplication* DesktopInstance::application() const {
  // Returns nullptr after a failed registration, so the window is then built without an
  // application.
  return g_application_get_is_registered(G_APPLICATION(application_)) ? application_ : nullptr;
}

void DesktopInstance::on_present_request(std::function<void()> present) { present_ = std::move(present); }

void DesktopInstance::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<DesktopInstance*>(data);
  logging::info(kTarget, "Another launch asked for the window; presenting it");
  // A request that arrives before on_present_request has set a callback is logged and otherwise
  // ignored.
  if (self->present_) self->present_();
}

void DesktopInstance::release() {
  // Nothing is released when registration failed or there is no bus connection. The call waits up
  // to 2000 ms for the bus's answer; a failure is only logged and leaves the name held.
  if (!g_application_get_is_registered(G_APPLICATION(application_))) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
  if (!bus) return;
  GError* error = nullptr;
  // Synchronous: the bus has let the name go before this call returns.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id_.c_str()),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    logging::warn(kTarget, "Cannot release {} on the session bus: {}", id_, error ? error->message : "unknown");
    g_clear_error(&error);
  }
}

}  // namespace tavrin::shell
