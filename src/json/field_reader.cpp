/*
 * Implements the strict field readers: the element readers check one value's JSON type and range,
 * and FieldReader looks keys up in one object and passes each value to them. Every broken rule
 * throws DecodeError with a message naming the type that was found or the key, and the decode
 * template turns that into an error text.
 */
#include "json/field_reader.h"

#include <limits>

namespace tavrin::json {

namespace {

// Describes the actual type for error messages; the remaining case after all the checks is
// reported as a map.
const char* type_word(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number_integer()) return "an integer";
  if (value.is_number_float()) return "a floating point number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "a sequence";
  return "a map";
}

[[noreturn]] void wrong_type(const Json& value, const char* expected) {
  throw DecodeError(std::string("invalid type: ") + type_word(value) + ", expected " + expected);
}

}  // namespace

std::string as_string(const Json& value) {
  if (!value.is_string()) wrong_type(value, "a string");
  return value.get<std::string>();
}

std::int64_t as_i64(const Json& value) {
  // Non-negative integers can be stored as unsigned, so they are range-checked first:
  // 9223372036854775808 is above the i64 maximum and is refused.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw DecodeError("invalid value: integer out of range for i64");
    }
    return static_cast<std::int64_t>(number);
  }
  // Floats, strings and other non-integers fail here with the expected type i64.
  if (!value.is_number_integer()) wrong_type(value, "i64");
  return value.get<std::int64_t>();
}

std::int32_t as_i32(const Json& value) {
  std::int64_t number;
  try {
    // The errors of as_i64 are recast: an integer too large for i64 gets the i32 range message,
    // and anything else gets the i32 type message.
    number = as_i64(value);
  } catch (const DecodeError&) {
    if (value.is_number_integer()) throw DecodeError("invalid value: integer out of range for i32");
    wrong_type(value, "i32");
  }
  // A value that fits i64 but not i32, for example 3000000000, is rejected here.
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    throw DecodeError("invalid value: integer out of range for i32");
  }
  return static_cast<std::int32_t>(number);
}

bool as_bool(const Json& value) {
  if (!value.is_boolean()) wrong_type(value, "a boolean");
  return value.get<bool>();
}

FieldReader::FieldReader(const Json& value) : object_(value) {
  if (!value.is_object()) wrong_type(value, "a map");
}

const Json* FieldReader::present(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) return nullptr;
  // A present null is an error naming the key; present_or_null is the lenient form used by the
  // optional readers.
  if (it->is_null()) throw DecodeError("invalid type: null for `" + std::string(key) + "`");
  return &*it;
}

const Json* FieldReader::present_or_null(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& FieldReader::required(std::string_view key) const {
  const Json* value = present(key);
  if (!value) throw DecodeError("missing field `" + std::string(key) + "`");
  return *value;
}

std::string FieldReader::string(std::string_view key) const { return as_string(required(key)); }
std::int64_t FieldReader::i64(std::string_view key) const { return as_i64(required(key)); }

bool FieldReader::boolean(std::string_view key) const { return as_bool(required(key)); }

// A missing key yields the fallback, but a present value of the wrong type still throws.
std::string FieldReader::string_or(std::string_view key, std::string fallback) const {
  const Json* value = present(key);
  return value ? as_string(*value) : std::move(fallback);
}

std::int64_t FieldReader::i64_or(std::string_view key, std::int64_t fallback) const {
  const Json* value = present(key);
  return value ? as_i64(*value) : fallback;
}

std::int32_t FieldReader::i32_or(std::string_view key, std::int32_t fallback) const {
  const Json* value = present(key);
  return value ? as_i32(*value) : fallback;
}

bool FieldReader::bool_or(std::string_view key, bool fallback) const {
  const Json* value = present(key);
  return value ? as_bool(*value) : fallback;
}

std::optional<std::string> FieldReader::optional_string(std::string_view key) const {
  const Json* value = present_or_null(key);
  if (!value) return std::nullopt;
  return as_string(*value);
}

std::optional<std::int64_t> FieldReader::optional_i64(std::string_view key) const {
  const Json* value = present_or_null(key);
  if (!value) return std::nullopt;
  return as_i64(*value);
}

}  // namespace tavrin::json
