/*
 * Starts the desktop shell. It records the command line, opens GTK and hands a second launch over
 * to the running instance. It then runs the caller's setup, builds the asset server, command
 * bridge and main window, and runs the GTK main loop until it quits. The objects are allocated
 * with new and never freed; the process always ends through exit_process.
 */
#include "shell/run_app.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "logging.h"
#include "shell/asset_server.h"
#include "shell/automation.h"
#include "shell/bridge.h"
#include "shell/desktop_instance.h"
#include "shell/embedded_assets.h"
#include "shell/main_window.h"
#include "shell/process_control.h"
#include "shell/shell_handle.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell";

// Unset, empty or "0" reads as off; any other value, "1" or even "false", turns the flag on.
bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0";
}

}  // namespace

int run_app(int argc, char** argv, const CommandRegistry& registry, const SetupFn& setup) {
  // Saved before gtk_init_check, which removes the GTK options it handles from argc and argv.
  save_arguments(argc, argv);
  if (!gtk_init_check(&argc, &argv)) logging::fatal("Failed to start the desktop shell: cannot open the display");

  // Everything below lives until the process ends: command tasks may still hold it.
  // A second launch in this session hands over to the first before it opens anything.
  auto* instance = new DesktopInstance();
  if (instance->is_remote()) {
    instance->ask_primary_to_present();
    exit_process(0);
  }

  auto* handle = new ShellHandle();
  auto* context = new CommandContext{nullptr, handle};
  if (auto ready = setup(*handle, *context); !ready) logging::fatal(ready.error());

  auto automation_socket = automation_socket_from_env();
  WindowOptions options;
  // An automation socket also turns the developer tools on.
  options.developer_tools = env_flag("TAVRIN_DEVTOOLS") || automation_socket.has_value();
  options.application = instance->application();

  auto* assets = new AssetServer(embedded_assets());
  auto* bridge = new Bridge(registry, *context);
  auto* window = new MainWindow(*assets, *bridge, *handle, options);
  instance->on_present_request([window] { gtk_window_present(window->window()); });
  // The desktop instance is released right before execv replaces the image.
  set_before_restart([instance] { instance->release(); });
  if (automation_socket) {
    auto* automation = new Automation(window->view(), *handle);
    window->on_first_load([automation, path = *automation_socket] { automation->connect(path); });
  }

  logging::debug(kTarget, "Running the main loop");
  gtk_main();
  logging::info(kTarget, "Window closed; exiting");
  // exit_process does not return, so this int function never reaches its end.
  exit_process(0);
}

}  // namespace tavrin::shell
