/*
 * Wraps nlohmann::json parsing and dumping so that dumps replace bad UTF-8 and parse errors come
 * back as message text instead of exceptions.
 */
#include "json/json.h"

#include <set>
#include <vector>

namespace tavrin::json {

std::string dump(const Json& value, int indent) {
  // Passing false keeps non-ASCII characters unescaped in the output.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

tl::expected<Json, std::string> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

tl::expected<OrderedJson, std::string> parse_ordered(std::string_view text) {
  try {
    return OrderedJson::parse(text);
  } catch (const OrderedJson::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

tl::expected<Json, std::string> parse_strict(std::string_view text) {
  // One set of keys per open object; the parser callback sees keys in document order.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  // The callback returns true for every event, so parsing keeps all values; a duplicate is only
  // remembered and reported after the parse succeeds, so a syntax error takes precedence.
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Only the first duplicate is kept. Each object has its own set, so {"a":1,"b":{"a":2}}
        // passes while {"a":1,"a":2} fails with duplicate field `a`.
        if (!open_objects.empty() && duplicate.empty()) {
          auto key = parsed.get<std::string>();
          if (!open_objects.back().insert(key).second) duplicate = key;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, callback);
    if (!duplicate.empty()) {
      return tl::unexpected("duplicate field `" + duplicate + "`");
    }
    return value;
  } catch (const Json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

}  // namespace tavrin::json
