// Command dispatch: the table of command names, how each command's arguments are read
// from the interface's JSON object, and how a handler's outcome becomes the answer.
//
// Each command declares its parameters; the registry checks them all, in order, before
// the handler runs, so handlers read already-validated values. The answer is the
// handler's JSON result or one error string, passed through unchanged. The registry is
// filled once at start-up and read-only afterwards, so lookups are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "json/json.h"

namespace tavrin {

class AppState;
class AppHandle;

enum class ArgType {
  String,      // a JSON string
  Bool,        // a JSON boolean
  U32,         // a JSON integer in [0, 2^32 - 1]
  Count,       // a JSON integer >= 0 that fits a size
  StringList,  // a JSON array of strings
  Record,      // a JSON object whose listed fields are strings
};

struct ParamSpec {
  std::string name;  // camelCase key in the argument object
  ArgType type = ArgType::String;
  bool optional = false;                    // missing or null means "not given"
  std::vector<std::string> record_fields;  // for Record: required string fields

  static ParamSpec string(std::string name) { return {std::move(name), ArgType::String, false, {}}; }
  static ParamSpec opt_string(std::string name) { return {std::move(name), ArgType::String, true, {}}; }
  static ParamSpec boolean(std::string name) { return {std::move(name), ArgType::Bool, false, {}}; }
  static ParamSpec u32(std::string name) { return {std::move(name), ArgType::U32, false, {}}; }
  static ParamSpec opt_u32(std::string name) { return {std::move(name), ArgType::U32, true, {}}; }
  static ParamSpec opt_count(std::string name) { return {std::move(name), ArgType::Count, true, {}}; }
  static ParamSpec string_list(std::string name) { return {std::move(name), ArgType::StringList, false, {}}; }
  static ParamSpec record(std::string name, std::vector<std::string> fields) {
    return {std::move(name), ArgType::Record, false, std::move(fields)};
  }
};

// The validated arguments of one call. Accessors are only called for declared
// parameters of the matching type; optional ones give nullopt when not given.
class Args {
 public:
  explicit Args(json::Json values) : values_(std::move(values)) {}

  const std::string& string(std::string_view name) const;
  std::optional<std::string> opt_string(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::uint32_t u32(std::string_view name) const;
  std::optional<std::uint32_t> opt_u32(std::string_view name) const;
  std::optional<std::size_t> opt_count(std::string_view name) const;
  std::vector<std::string> string_list(std::string_view name) const;
  const json::Json& record(std::string_view name) const;

 private:
  const json::Json* find(std::string_view name) const;
  json::Json values_;
};

// What a handler receives besides its arguments.
struct CommandContext {
  AppState* state = nullptr;
  AppHandle* app = nullptr;
};

using CommandResult = Result<json::OrderedJson>;
using Handler = std::function<CommandResult(const CommandContext&, const Args&)>;

struct CommandSpec {
  std::string name;
  std::vector<ParamSpec> params;
  Handler handler;
};

class CommandRegistry {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Reads the arguments in declaration order; the first that fails refuses the call with
  // a text naming the argument and the command.
  static Result<Args> read_args(const CommandSpec& spec, const json::Json& raw);

  // Runs a command on the calling thread. Unknown names and bad arguments are refused
  // before any handler runs; an exception escaping the handler is recorded through the
  // panic path and answered "Internal error: {}".
  CommandResult invoke(std::string_view name, const json::Json& args, const CommandContext& context) const;
  // Same, with the arguments as JSON text (malformed text is refused).
  CommandResult invoke_text(std::string_view name, std::string_view args_json,
                            const CommandContext& context) const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// The refusal for a name outside the table.
std::string unknown_command_error(std::string_view name);

// Starts `name` as a task of the runtime and returns at once; `reply` is called on the
// task's thread with the answer. Returns false (and does not call `reply`) for an unknown
// name, so the caller can refuse it.
bool dispatch(const CommandRegistry& registry, std::string name, std::string args_json,
              CommandContext context, std::function<void(CommandResult)> reply);

}  // namespace tavrin
