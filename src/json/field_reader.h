// Strict reading of records from peers' JSON objects.
//
// The rules: unknown keys are ignored; a missing required key, a value of the wrong JSON
// type, or null where the field is not optional is an error; integers must be JSON
// integers (no fraction, no exponent) within the field's range. Duplicate keys are caught
// earlier, by `json::parse_strict`. Errors are thrown as `DecodeError` inside a decoder;
// `json::decode` turns them into an error value at the edge of the module.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

#include "json/json.h"

namespace tavrin::json {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Element readers: the value itself must have the type (null is an error).
std::string as_string(const Json& value);
std::int64_t as_i64(const Json& value);
std::int32_t as_i32(const Json& value);
bool as_bool(const Json& value);

// The declared fields of one JSON object. Holds a reference: the value must outlive it.
class FieldReader {
 public:
  // Throws DecodeError unless `value` is an object.
  explicit FieldReader(const Json& value);

  // Required fields: missing or null is an error.
  std::string string(std::string_view key) const;
  std::int64_t i64(std::string_view key) const;
  bool boolean(std::string_view key) const;

  // Fields with a default when the key is missing; null is still an error.
  std::string string_or(std::string_view key, std::string fallback = {}) const;
  std::int64_t i64_or(std::string_view key, std::int64_t fallback) const;
  std::int32_t i32_or(std::string_view key, std::int32_t fallback) const;
  bool bool_or(std::string_view key, bool fallback) const;

  // Optional fields: missing and null both read as none.
  std::optional<std::string> optional_string(std::string_view key) const;
  std::optional<std::int64_t> optional_i64(std::string_view key) const;

  // A nested record read with `read(const Json&)`.
  template <class F>
  auto record(std::string_view key, F read) const {
    return read(required(key));
  }
  template <class F>
  auto record_or(std::string_view key, F read, std::invoke_result_t<F, const Json&> fallback) const {
    const Json* value = present(key);
    return value ? read(*value) : std::move(fallback);
  }
  template <class F>
  auto optional_record(std::string_view key, F read) const -> std::optional<std::invoke_result_t<F, const Json&>> {
    const Json* value = present_or_null(key);
    if (!value) return std::nullopt;
    return read(*value);
  }

  // Lists: `list_or_empty` reads a missing key as the empty list (null is an error);
  // `optional_list` reads missing and null as none.
  template <class F>
  auto list_or_empty(std::string_view key, F read) const {
    const Json* value = present(key);
    return value ? read_list(*value, key, read) : std::vector<std::invoke_result_t<F, const Json&>>{};
  }
  template <class F>
  auto optional_list(std::string_view key, F read) const
      -> std::optional<std::vector<std::invoke_result_t<F, const Json&>>> {
    const Json* value = present_or_null(key);
    if (!value) return std::nullopt;
    return read_list(*value, key, read);
  }

 private:
  // The value of a present key; null is an error. nullptr when the key is missing.
  const Json* present(std::string_view key) const;
  // The value of a present, non-null key; nullptr when missing or null.
  const Json* present_or_null(std::string_view key) const;
  const Json& required(std::string_view key) const;

  template <class F>
  static auto read_list(const Json& value, std::string_view key, F read) {
    if (!value.is_array()) throw DecodeError("invalid type for `" + std::string(key) + "`, expected a sequence");
    std::vector<std::invoke_result_t<F, const Json&>> items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(read(item));
    return items;
  }

  const Json& object_;
};

// Runs `read` on `value`, turning a DecodeError or a JSON type error into an error text.
template <class F>
auto decode(const Json& value, F read) -> tl::expected<std::invoke_result_t<F, const Json&>, std::string> {
  try {
    return read(value);
  } catch (const DecodeError& e) {
    return tl::unexpected(std::string(e.what()));
  } catch (const Json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

// Parses `text` with `parse_strict` and reads it with `read`.
template <class F>
auto decode_text(std::string_view text, F read) -> tl::expected<std::invoke_result_t<F, const Json&>, std::string> {
  auto parsed = parse_strict(text);
  if (!parsed) return tl::unexpected(parsed.error());
  return decode(*parsed, read);
}

}  // namespace tavrin::json
