// One HTTP answer read whole: the final status, its header fields and the body bytes.
// A plain value type.
#pragma once

#include <cstdint>
#include <string>

#include "http/headers.h"

namespace tavrin::http {

struct Response {
  std::uint16_t status = 0;
  Headers headers;
  std::string body;
  // The URL that answered, after any redirects.
  std::string url;

  bool is_success() const { return status >= 200 && status <= 299; }
  // The body as text, ill-formed UTF-8 replaced by U+FFFD.
  std::string text() const;
};

}  // namespace tavrin::http
