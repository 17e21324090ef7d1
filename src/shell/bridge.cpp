/*
 * Receives each call the page sends through the WebKit message handler, checks where it came from
 * and routes it by name. Calls from any page but the application's, non-text messages and
 * malformed requests get an error envelope at once. "shell:restart" runs on the runtime, other
 * "shell:" names run inline, and every other name goes to the dispatcher. A reply that outlives
 * the signal is held by a heap PendingReply, then answered and freed on the main thread through
 * post_to_main.
 */
#include "shell/bridge.h"

#include <string>

#include "app_handle.h"
#include "jobs.h"
#include "logging.h"
#include "runtime.h"
#include "shell/main_thread.h"
#include "shell/opener.h"
#include "shell/process_control.h"
#include "shell/url_policy.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::bridge";

// A reply that waits for its command. It holds WebKit objects, so it is answered and freed
// on the main thread only.
class PendingReply {
 public:
  // Takes its own reference on the reply and on the page's script context, so the answer can be
  // sent after the signal handler has returned; the destructor drops both.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void answer_now(JSCValue* value, WebKitScriptMessageReply* reply, const std::string& text) {
  PendingReply(reply, jsc_value_get_context(value)).send(text);
}

}  // namespace

Bridge::Bridge(const CommandRegistry& registry, CommandContext context) : registry_(registry), context_(context) {}

// The signal detail and the registered handler name are the same kMessageHandlerName, so only that
// handler's messages reach on_message; view_ is set first because handle reads it.
void Bridge::install(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  std::string name(kMessageHandlerName);
  std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->handle(value, reply);
  return TRUE;
}

void Bridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the application's own page may reach the commands; the navigation policy keeps
  // other pages out of the view, this holds even if one got in.
  const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // Checked on every call, since the view's address changes with navigation; a view not yet
  // installed or without an address is refused.
  if (!page || !is_app_uri(page)) {
    logging::warn(kTarget, "Refused a bridge call from a page that is not the application's");
    answer_now(value, reply, error_envelope("The command bridge only serves the application's own page"));
    return;
  }
  if (!jsc_value_is_string(value)) {
    answer_now(value, reply, error_envelope("Malformed bridge message: expected text"));
    return;
  }
  char* raw = jsc_value_to_string(value);
  auto request = parse_request(raw ? raw : "");
  g_free(raw);
  if (!request) {
    answer_now(value, reply, error_envelope(request.error()));
    return;
  }
  // Tested before the general "shell:" prefix below. The reply goes to a runtime task that closes
  // the apply gate when there is state, then sends whatever restart_process returns as an error
  // envelope: its error text, or "Failed to restart" when it holds a value.
  if (request->cmd == "shell:restart") {
    // Off the main loop: the restart first waits for a write to WordPress under way.
    auto* pending = new PendingReply(reply, jsc_value_get_context(value));
    Runtime::global().spawn([state = context_.state, pending] {
      std::optional<ApplyGate::Closure> applies_closed;
      // The closure is held for the rest of the task, across the restart attempt.
      if (state) applies_closed.emplace(state->applies().close());
      auto restarted = restart_process();  // returns only on failure
      auto text = error_envelope(restarted ? std::string("Failed to restart") : restarted.error());
      post_to_main([pending, text = std::move(text)] {
        pending->send(text);
        delete pending;
      });
    });
    return;
  }
  // The remaining shell operations run synchronously on the main thread, outside the command
  // table.
  if (request->cmd.starts_with(kShellCommandPrefix)) {
    answer_now(value, reply, envelope(run_shell_command(*request)));
    return;
  }

  // Owned by the main-thread task that answers; the worker only passes the pointer on.
  auto* pending = new PendingReply(reply, jsc_value_get_context(value));
  // Null arguments become an empty string rather than "null", so a call without "args" reaches the
  // command with no text.
  std::string args = request->args.is_null() ? std::string() : json::dump(request->args);
  bool known = dispatch(registry_, request->cmd, std::move(args), context_, [pending](CommandResult result) {
    auto text = envelope(result);
    post_to_main([pending, text = std::move(text)] {
      pending->send(text);
      delete pending;
    });
  });
  // An unknown name is answered here with the unknown-command error, and the reply is freed.
  if (!known) {
    pending->send(error_envelope(unknown_command_error(request->cmd)));
    delete pending;
  }
}

CommandResult Bridge::run_shell_command(const BridgeRequest& request) {
  const auto& name = request.cmd;
  const auto& args = request.args;
  if (name == "shell:open_url") {
    // "shell:open_url" needs an object with a string "url": {"url":5} or no arguments give the
    // invalid-argument error, and success answers null.
    auto url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end() || !url->is_string()) {
      return tl::unexpected(std::string("Invalid argument `url` for command `shell:open_url`: expected a string"));
    }
    auto opened = open_external(url->get<std::string>());
    if (!opened) return tl::unexpected(opened.error());
    return json::OrderedJson(nullptr);
  }
  if (name == "shell:exit") {
    // A missing or non-integer "code", such as "1" as text, exits with 0.
    int code = 0;
    if (args.is_object()) {
      if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
    }
    logging::info(kTarget, "Exit requested by the interface");
    exit_process(code);
  }
  return tl::unexpected(unknown_command_error(name));
}

}  // namespace tavrin::shell
