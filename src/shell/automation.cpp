/*
 * Drives the shell from a test driver over a Unix socket whose path comes from the environment.
 * connect opens the socket, activates the view's window and starts reading lines asynchronously on
 * the main loop. Each line is a JSON request dispatched on "op", and each answer is one JSON line
 * echoing "id" with "ok" and either "value" or "error". Eval and snapshot carry a heap PendingOp
 * into a WebKit callback that replies and deletes it. Page loads park the id in load_reply_ until
 * load-changed or load-failed, which also unblock any decide-policy handlers blocked for a foreign
 * load.
 */
#include "shell/automation.h"

#include <cairo.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "logging.h"
#include "runtime.h"
#include "shell/synthetic_input.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::automation";

// Carries the request id, plus the snapshot path where needed, from handle into an asynchronous
// WebKit callback, which deletes it after replying.
struct PendingOp {
  Automation* self;
  json::Json id;
  std::string path;
};

}  // namespace

std::optional<std::string> automation_socket_from_env() {
  const char* path = std::getenv(kAutomationSocketEnv);
  // An empty value counts as unset.
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

void Automation::connect(const std::string& socket_path) {
  GError* error = nullptr;
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  // The connect is synchronous. On failure, nothing is read, so automation stays inactive for the
  // session.
  connection_ = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  g_object_unref(address);
  g_object_unref(client);
  if (!connection_) {
    logging::error(kTarget, "Cannot connect to the automation socket: {}", error ? error->message : "unknown");
    g_clear_error(&error);
    return;
  }
  logging::info(kTarget, "Automation mode: connected to the test driver");
  // No window manager activates the window on the test display: the driver's input
  // follows the user's switching to it.
  activate_window(GTK_WIDGET(view_));
  // A data stream is used so the input can be split into lines.
  input_ = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection_)));
  read_next();
}

void Automation::read_next() {
  // `this` is the callback data, so the Automation must outlive every pending read.
  g_data_input_stream_read_line_async(input_, G_PRIORITY_DEFAULT, nullptr, on_line, this);
}

void Automation::on_line(GObject*, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<Automation*>(data);
  GError* error = nullptr;
  gsize length = 0;
  // This returns null at end of stream, on a read error, or for a line that is not valid UTF-8;
  // each of these ends the reading.
  char* line = g_data_input_stream_read_line_finish_utf8(self->input_, result, &length, &error);
  if (!line) {
    // The driver went away: nothing more to answer.
    g_clear_error(&error);
    return;
  }
  std::string text(line, length);
  g_free(line);
  self->handle(text);
  // The next line is requested only after this one is handled, so requests are dispatched one at a
  // time in order.
  self->read_next();
}

void Automation::reply(const json::Json& id, bool ok, json::Json value) {
  json::Json out{{"id", id}, {"ok", ok}};
  out[ok ? "value" : "error"] = std::move(value);
  // The trailing newline lets the driver split replies by line; the write blocks the main thread
  // until it completes.
  auto text = json::dump(out) + "\n";
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection_));
  g_output_stream_write_all(output, text.data(), text.size(), nullptr, nullptr, nullptr);
}

void Automation::handle(const std::string& line) {
  auto request = json::parse(line);
  if (!request || !request->is_object()) {
    // The id is null because none could be read.
    reply(nullptr, false, "malformed request");
    return;
  }
  // A missing id is echoed as null, and a missing op falls through to the unknown-op reply.
  json::Json id = request->value("id", json::Json());
  std::string op = request->value("op", "");

  if (op == "eval") {
    std::string script = request->value("script", "");
    auto* pending = new PendingOp{this, id, {}};
    // The script runs as a function body with no arguments, so what it returns is what gets
    // reported.
    webkit_web_view_call_async_javascript_function(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* op = static_cast<PendingOp*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                   &error);
          if (!value) {
            op->self->reply(op->id, false, error ? error->message : "script failed");
            g_clear_error(&error);
          } else {
            // The value is sent as JSON text and parsed again; if that gives no text, the reply
            // value is null.
            char* text = jsc_value_to_json(value, 0);
            auto parsed = json::parse(text ? text : "null");
            op->self->reply(op->id, true, parsed ? *parsed : json::Json());
            g_free(text);
            g_object_unref(value);
          }
          delete op;
        },
        pending);
  } else if (op == "emit") {
    std::string event = request->value("event", "");
    json::Json payloads = request->value("payloads", json::Json::array());
    // From a worker thread, like a job's progress reports.
    Runtime::global().spawn([&handle = handle_, event, payloads] {
      for (const auto& payload : payloads) handle.emit(event, json::OrderedJson::parse(json::dump(payload)));
    });
    // This reply is sent before the spawned task runs, so it gives the number of payloads queued,
    // not the number emitted.
    reply(id, true, payloads.size());
  } else if (op == "click" || op == "move" || op == "scroll") {
    // Input through GTK, as the window system delivers it, so the page sees a user
    // gesture.
    double x = request->value("x", 0.0);
    double y = request->value("y", 0.0);
    GtkWidget* widget = GTK_WIDGET(view_);
    if (op == "click") {
      click(widget, x, y, request->value("count", 1));
    } else if (op == "move") {
      move_pointer(widget, x, y);
    } else {
      scroll_wheel(widget, x, y, request->value("steps", 1));
    }
    reply(id, true, nullptr);
  } else if (op == "type") {
    if (type_text(GTK_WIDGET(view_), request->value("text", ""))) {
      reply(id, true, nullptr);
    } else {
      reply(id, false, "text is not valid UTF-8");
    }
  } else if (op == "key") {
    std::string key = request->value("key", "");
    auto modifiers = request->value("modifiers", std::vector<std::string>{});
    if (press_key(GTK_WIDGET(view_), key, modifiers)) {
      reply(id, true, nullptr);
    } else {
      reply(id, false, "unknown key or modifier: " + key);
    }
  } else if (op == "snapshot") {
    // A missing path becomes "", and cairo reports the failed write as the error.
    auto* pending = new PendingOp{this, id, request->value("path", "")};
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* op = static_cast<PendingOp*>(data);
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            op->self->reply(op->id, false, error ? error->message : "snapshot failed");
            g_clear_error(&error);
          } else {
            auto status = cairo_surface_write_to_png(surface, op->path.c_str());
            // The size is read before the surface is destroyed.
            json::Json size{{"width", cairo_image_surface_get_width(surface)},
                            {"height", cairo_image_surface_get_height(surface)}};
            cairo_surface_destroy(surface);
            if (status == CAIRO_STATUS_SUCCESS) {
              op->self->reply(op->id, true, size);
            } else {
              op->self->reply(op->id, false, cairo_status_to_string(status));
            }
          }
          delete op;
        },
        pending);
  } else if (op == "add_script") {
    std::string source = request->value("source", "");
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
    webkit_user_script_unref(script);
    // The pending id is stored before the reload starts, so the reload's signals find it; the
    // injected script only runs on that new load.
    reply_when_loaded(id);
    webkit_web_view_reload(view_);
  } else if (op == "load_foreign") {
    std::string html = request->value("html", "");
    std::string uri = request->value("uri", "");
    // With the policy's handlers blocked, WebKit's default decision allows the load.
    guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // Each search returns one unblocked handler, and blocking it takes it out of the next search,
    // so the loop ends once all are blocked.
    while (gulong handler = g_signal_handler_find(view_, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                                  signal, 0, nullptr, nullptr, nullptr)) {
      g_signal_handler_block(view_, handler);
      blocked_policy_.push_back(handler);
    }
    // blocked_policy_ is filled before the load starts, so finish_load can unblock the handlers
    // when it ends.
    reply_when_loaded(id);
    webkit_web_view_load_html(view_, html.c_str(), uri.c_str());
  } else {
    reply(id, false, "unknown op " + op);
  }
}

void Automation::reply_when_loaded(json::Json id) {
  // An earlier waiting load is answered with an error before the new id replaces it.
  if (load_reply_) finish_load(false, "superseded by another load");
  load_reply_ = std::move(id);
  // The signal handlers are connected once and stay connected for the view's life.
  if (!load_signals_connected_) {
    load_signals_connected_ = true;
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  }
}

void Automation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The reply value is the URI at the time the load finished.
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<Automation*>(data)->finish_load(true, uri ? uri : "");
}

gboolean Automation::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
  static_cast<Automation*>(data)->finish_load(false, error ? error->message : "load failed");
  // WebKit follows load-failed with a finished load-changed, and by then finish_load finds no id
  // and only unblocks handlers.
  return FALSE;
}

void Automation::finish_load(bool ok, json::Json value) {
  // Blocked policy handlers are restored after every finished or failed load, even when no reply
  // is waiting.
  for (gulong handler : blocked_policy_) g_signal_handler_unblock(view_, handler);
  blocked_policy_.clear();
  if (!load_reply_) return;
  auto id = std::move(*load_reply_);
  load_reply_.reset();
  reply(id, ok, std::move(value));
}

}  // namespace tavrin::shell
