/*
 * Keeps fields in insertion order in a vector; lookups scan it linearly and compare names with
 * ASCII case folding.
 */
#include "http/headers.h"

#include <algorithm>

#include "utils/ascii.h"

namespace tavrin::http {

bool header_name_equals(std::string_view a, std::string_view b) { return utils::ascii_iequals(a, b); }

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  // Every spelling of the name is removed, and the new field goes to the end of the list.
  std::erase_if(fields_, [&](const Header& field) { return header_name_equals(field.name, name); });
  add(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (header_name_equals(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

}  // namespace tavrin::http
