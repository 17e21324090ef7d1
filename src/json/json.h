// JSON helpers shared by every module.
//
// Records whose field order is stated (command results, events, request bodies with a
// fixed layout) are built as `OrderedJson`; maps the program builds itself (payloads,
// provider request bodies) use `Json`, whose keys come out in ascending order.
// Every dump replaces invalid UTF-8 instead of throwing, because peer text (WordPress
// content, log messages) is not always valid.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tavrin::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Serialises without ever throwing: invalid UTF-8 becomes U+FFFD.
std::string dump(const Json& value, int indent = -1);
std::string dump(const OrderedJson& value, int indent = -1);

// Parses `text`; a syntax error comes back as its message. Duplicate keys keep the last
// value (nlohmann's behaviour); use `parse_strict` where a peer's duplicates must fail.
tl::expected<Json, std::string> parse(std::string_view text);
tl::expected<OrderedJson, std::string> parse_ordered(std::string_view text);

// Like `parse` but refuses an object with a repeated key ("duplicate field `{}`").
tl::expected<Json, std::string> parse_strict(std::string_view text);

// A JSON value for an optional string: the string or null.
template <class J = OrderedJson>
J nullable(const std::optional<std::string>& value) {
  return value ? J(*value) : J(nullptr);
}

}  // namespace tavrin::json
