// An ordered list of HTTP header fields with case-insensitive lookup. Names keep the
// spelling they were added with; a name may occur more than once and the first value
// counts for `get`. A plain value type: not synchronised.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::http {

struct Header {
  std::string name;
  std::string value;
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> headers) : fields_(headers) {}

  void add(std::string name, std::string value);
  // Removes every field named `name` (any letter case), then adds one.
  void set(std::string name, std::string value);

  // The value of the first field named `name` (any letter case), or none.
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Header>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }

 private:
  std::vector<Header> fields_;
};

// ASCII case-insensitive equality of two header names.
bool header_name_equals(std::string_view a, std::string_view b);

}  // namespace tavrin::http
