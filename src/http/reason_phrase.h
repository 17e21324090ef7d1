// Standard reason phrases of HTTP status codes, for messages that show a status to the
// user ("500 Internal Server Error"). Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::http {

// The registered reason phrase of `status` ("Not Implemented" for 501), or an empty view
// when the code has none.
std::string_view reason_phrase(std::uint16_t status);

// The decimal code, one space and the reason phrase: "501 Not Implemented". A code without
// a registered phrase reads "599 <unknown status code>".
std::string status_text(std::uint16_t status);

}  // namespace tavrin::http
