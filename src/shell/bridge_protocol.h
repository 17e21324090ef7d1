// The wire format between the page's bridge client and the shell.
//
// A call is JSON text {"cmd": name, "args": object}. The answer is an envelope,
// {"ok":true,"value":<result>} or {"ok":false,"error":"<text>"}, which the page turns into
// a resolved value or a rejection with exactly that text. Events travel as one script per
// batch that hands [name, payload] pairs to the page's bridge handle in order. Names that
// start with "shell:" are the shell's own operations, outside the command table.
// Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dispatch.h"
#include "error.h"
#include "json/json.h"

namespace tavrin::shell {

inline constexpr std::string_view kMessageHandlerName = "tavrin";
inline constexpr std::string_view kShellCommandPrefix = "shell:";

struct BridgeRequest {
  std::string cmd;
  json::Json args;  // an object, or null when the call has none
};

// Reads a call; malformed text, a missing name or arguments that are not an object are
// refused with a text naming the problem.
Result<BridgeRequest> parse_request(std::string_view text);

// The envelope for a command's outcome.
std::string envelope(const CommandResult& result);
std::string error_envelope(std::string_view message);

struct PendingEvent {
  std::string name;
  std::string payload_json;  // already serialised
};

// The script that delivers `events` to the page's bridge handle, in order. It does nothing
// when the page has no handle (still loading, or not the application's page).
std::string event_delivery_script(const std::vector<PendingEvent>& events);

}  // namespace tavrin::shell
