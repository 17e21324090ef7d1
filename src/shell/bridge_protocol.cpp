/*
 * Turns the page's call text into a BridgeRequest and builds the text the shell sends back, reply
 * envelopes and the event script, all serialised with json::dump.
 */
#include "shell/bridge_protocol.h"

namespace tavrin::shell {

Result<BridgeRequest> parse_request(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return tl::unexpected("Malformed bridge message: " + parsed.error());
  if (!parsed->is_object()) return tl::unexpected(std::string("Malformed bridge message: expected an object"));
  auto cmd = parsed->find("cmd");
  // An empty command name is refused like a missing one.
  if (cmd == parsed->end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return tl::unexpected(std::string("Malformed bridge message: missing command name"));
  }
  BridgeRequest request{cmd->get<std::string>(), nullptr};
  // Absent or null "args" leaves args null; anything else must be an object, so "args":[1] is
  // refused.
  if (auto args = parsed->find("args"); args != parsed->end() && !args->is_null()) {
    if (!args->is_object()) {
      return tl::unexpected("Invalid arguments for command `" + request.cmd + "`: expected a JSON object");
    }
    request.args = std::move(*args);
  }
  return request;
}

std::string envelope(const CommandResult& result) {
  if (!result) return error_envelope(result.error());
  json::OrderedJson out;
  out["ok"] = true;
  out["value"] = *result;
  return json::dump(out);
}

std::string error_envelope(std::string_view message) {
  json::OrderedJson out;
  out["ok"] = false;
  out["error"] = std::string(message);
  return json::dump(out);
}

std::string event_delivery_script(const std::vector<PendingEvent>& events) {
  std::string batch = "[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) batch += ',';
    batch += '[';
    batch += json::dump(json::Json(events[i].name));
    batch += ',';
    // The name goes through JSON so its quotes are escaped; an empty payload becomes null. Events
    // {"a","1"} and {"b",""} give [["a",1],["b",null]].
    batch += events[i].payload_json.empty() ? "null" : events[i].payload_json;
    batch += ']';
  }
  batch += ']';
  return "window.__TAVRIN__&&window.__TAVRIN__.receive(" + batch + ");";
}

}  // namespace tavrin::shell
