/*
 * Validates command arguments against each command's declared parameters and runs the handlers,
 * turning every failure into one error text. A call enters through dispatch, which spawns a
 * runtime task, or through invoke_text, which parses the JSON text. invoke then looks up the name,
 * read_args checks each declared parameter with check_value and copies the accepted ones into an
 * Args, and the handler runs with exceptions caught. Error texts describe the offending value with
 * type_word. The Args accessors rely on read_args having already checked presence and type.
 */
#include "dispatch.h"

#include <limits>
#include <source_location>

#include "logging.h"
#include "runtime.h"

namespace tavrin {
namespace {

// Describes a JSON value for error texts, and only numbers include their value: -3 gives "the
// integer -3" and 2.5 gives "the number 2.5".
std::string type_word(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::null:
      return "null";
    case json::Json::value_t::boolean:
      return "a boolean";
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned:
      return "the integer " + json::dump(value);
    case json::Json::value_t::number_float:
      return "the number " + json::dump(value);
    case json::Json::value_t::string:
      return "a string";
    case json::Json::value_t::array:
      return "an array";
    case json::Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

std::string refusal(const std::string& param, std::string_view command, std::string_view reason) {
  return "Invalid argument `" + param + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Returns nullopt when the value fits the parameter's type, else the reason; null never reaches
// here because read_args handles it first.
std::optional<std::string> check_value(const ParamSpec& param, const json::Json& value) {
  switch (param.type) {
    case ArgType::String:
      if (!value.is_string()) return "expected a string, found " + type_word(value);
      return std::nullopt;
    case ArgType::Bool:
      if (!value.is_boolean()) return "expected a boolean, found " + type_word(value);
      return std::nullopt;
    case ArgType::U32:
      // A JSON integer may be stored signed or unsigned, so both forms are range-checked: 7
      // passes, while -1 fails with "found the integer -1" and 4294967296 also fails.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
      }
      if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
          value.get<std::int64_t>() <= std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
      }
      return "expected an unsigned 32-bit integer, found " + type_word(value);
    case ArgType::Count:
      // Count has no bound beyond the integer types; a float such as 3.0 is refused because it is
      // stored as number_float.
      if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        return std::nullopt;
      }
      return "expected a non-negative integer, found " + type_word(value);
    case ArgType::StringList:
      if (!value.is_array()) return "expected an array of strings, found " + type_word(value);
      // The first non-string element fails the whole list; an empty array is accepted.
      for (const auto& item : value) {
        if (!item.is_string()) return "expected an array of strings, found an element that is " + type_word(item);
      }
      return std::nullopt;
    case ArgType::Record:
      if (!value.is_object()) return "expected an object, found " + type_word(value);
      // Only the listed fields are checked; extra fields of any type pass through.
      for (const auto& field : param.record_fields) {
        auto it = value.find(field);
        if (it == value.end()) return "missing field `" + field + "`";
        if (!it->is_string()) return "field `" + field + "`: expected a string, found " + type_word(*it);
      }
      return std::nullopt;
  }
  // Reached only for an ArgType value outside the enumerators.
  return "unsupported argument type";
}

}  // namespace

// ---- Args -----------------------------------------------------------------------------

const json::Json* Args::find(std::string_view name) const {
  // Null counts as not given, which matches read_args, where null optional values are left out
  // anyway.
  auto it = values_.find(std::string(name));
  if (it == values_.end() || it->is_null()) return nullptr;
  return &*it;
}

// Dereferences find without a check, so it may be called only for a required parameter; the same
// holds for boolean, u32, string_list and record.
const std::string& Args::string(std::string_view name) const { return find(name)->get_ref<const std::string&>(); }

std::optional<std::string> Args::opt_string(std::string_view name) const {
  auto* value = find(name);
  if (!value) return std::nullopt;
  return value->get<std::string>();
}

bool Args::boolean(std::string_view name) const { return find(name)->get<bool>(); }

std::uint32_t Args::u32(std::string_view name) const { return find(name)->get<std::uint32_t>(); }

std::optional<std::uint32_t> Args::opt_u32(std::string_view name) const {
  auto* value = find(name);
  if (!value) return std::nullopt;
  return value->get<std::uint32_t>();
}

std::optional<std::size_t> Args::opt_count(std::string_view name) const {
  auto* value = find(name);
  if (!value) return std::nullopt;
  return value->get<std::size_t>();
}

std::vector<std::string> Args::string_list(std::string_view name) const {
  return find(name)->get<std::vector<std::string>>();
}

const json::Json& Args::record(std::string_view name) const { return *find(name); }

// ---- CommandRegistry ------------------------------------------------------------------

void CommandRegistry::add(CommandSpec spec) {
  auto name = spec.name;
  // The name is copied before spec is moved, since the move may empty spec.name; insert_or_assign
  // lets a later registration under the same name replace the earlier one.
  commands_.insert_or_assign(std::move(name), std::move(spec));
}

const CommandSpec* CommandRegistry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  // Names come out in the map's sorted order.
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

Result<Args> CommandRegistry::read_args(const CommandSpec& spec, const json::Json& raw) {
  // A null arguments value is treated like an empty object, so a command whose parameters are all
  // optional can be called without arguments.
  if (!raw.is_object() && !raw.is_null()) {
    return tl::unexpected("Invalid arguments for command `" + spec.name + "`: expected a JSON object, found " +
                          type_word(raw));
  }
  json::Json values = json::Json::object();
  for (const auto& param : spec.params) {
    const json::Json* value = nullptr;
    if (raw.is_object()) {
      auto it = raw.find(param.name);
      if (it != raw.end()) value = &*it;
    }
    // Missing and explicit null are treated alike: an optional parameter is simply left out of the
    // Args, so its opt_ accessor gives nullopt.
    if (!value || value->is_null()) {
      if (param.optional) continue;
      return tl::unexpected(refusal(param.name, spec.name, "missing required value"));
    }
    if (auto problem = check_value(param, *value)) return tl::unexpected(refusal(param.name, spec.name, *problem));
    // Only declared parameters are copied, so extra keys in the raw object are dropped without an
    // error.
    values[param.name] = *value;
  }
  return Args(std::move(values));
}

CommandResult CommandRegistry::invoke(std::string_view name, const json::Json& args,
                                      const CommandContext& context) const {
  const auto* spec = find(name);
  if (!spec) return tl::unexpected(unknown_command_error(name));
  auto read = read_args(*spec, args);
  if (!read) return tl::unexpected(read.error());
  // Only the handler runs inside the try; argument errors have already been turned into texts
  // above.
  try {
    return spec->handler(context, *read);
  } catch (const std::exception& e) {
    logging::record_panic(logging::location_text(std::source_location::current()), e.what());
    return tl::unexpected(CommandError::internal(e.what()).message());
  } catch (...) {
    logging::record_panic(logging::location_text(std::source_location::current()), "unknown panic payload");
    return tl::unexpected(CommandError::internal("unknown panic payload").message());
  }
}

CommandResult CommandRegistry::invoke_text(std::string_view name, std::string_view args_json,
                                           const CommandContext& context) const {
  // The name is checked before parsing, so an unknown command with malformed arguments is reported
  // as unknown.
  if (!find(name)) return tl::unexpected(unknown_command_error(name));
  json::Json args = json::Json::object();
  // Empty text means no arguments and becomes an empty object.
  if (!args_json.empty()) {
    auto parsed = json::parse(args_json);
    if (!parsed) {
      return tl::unexpected("Invalid arguments for command `" + std::string(name) + "`: " + parsed.error());
    }
    args = std::move(*parsed);
  }
  return invoke(name, args, context);
}

std::string unknown_command_error(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool dispatch(const CommandRegistry& registry, std::string name, std::string args_json, CommandContext context,
              std::function<void(CommandResult)> reply) {
  // Unknown names are refused here, on the caller's thread, so reply is never called for them;
  // invoke_text checks the name again on the task.
  if (!registry.find(name)) return false;
  // registry is captured by reference and must outlive every task; name, args_json and reply are
  // moved into the task and context is copied.
  Runtime::global().spawn([&registry, name = std::move(name), args_json = std::move(args_json), context,
                           reply = std::move(reply)] { reply(registry.invoke_text(name, args_json, context)); });
  return true;
}

}  // namespace tavrin
