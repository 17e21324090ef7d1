/*
 * Hands tasks to the GLib main loop as heap-held functions, each run once.
 */
#include "shell/main_thread.h"

#include <glib.h>

namespace tavrin::shell {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> task) {
  // free_task deletes the function when the source is removed after its one run.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

}  // namespace tavrin::shell
