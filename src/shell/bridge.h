// The command bridge on the native side: receives the page's calls through a WebKit script
// message handler, refuses any page that is not the application's own, runs commands
// through the dispatcher on the runtime and answers on the main thread.
//
// Replies go back through WebKit's message reply as an envelope text (see
// bridge_protocol.h), so a failed command reaches the page as its plain error string.
// Created and used on the main thread; lives for the whole process.
#pragma once

#include <webkit2/webkit2.h>

#include "dispatch.h"
#include "shell/bridge_protocol.h"

namespace tavrin::shell {

class Bridge {
 public:
  Bridge(const CommandRegistry& registry, CommandContext context);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the message handler on `manager`; calls are accepted only while `view`
  // shows the application's page.
  void install(WebKitUserContentManager* manager, WebKitWebView* view);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  CommandResult run_shell_command(const BridgeRequest& request);

  const CommandRegistry& registry_;
  CommandContext context_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace tavrin::shell
