// Sending a WordPress (or companion-plugin) request and wording its failures: the one
// path every request of `WpClient` takes. Every failure text starts with the request's
// label ("Fetching posts: ..."), except a 2xx body that cannot be read or decoded. No
// failure text or log line holds the request's credentials, even when the site's answer
// quotes them. Pure functions over a thread-safe http::Client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "error.h"
#include "http/client.h"
#include "json/field_reader.h"

namespace tavrin::wordpress {

// An answer whose status and headers arrived. `body` holds the HTTP client's error when
// the body could not be read in full.
struct WpResponse {
  std::uint16_t status = 0;
  http::Headers headers;
  tl::expected<std::string, std::string> body;
  // The request's credentials (see http::request_secrets), kept out of every text made
  // from this answer.
  std::vector<std::string> secrets;

  bool is_success() const { return status >= 200 && status <= 299; }
};

// Sends `request`; any status comes back as a response, only transport failures are
// errors: "{label}: Connection timed out. ...", "{label}: Could not connect to your
// WordPress site. ..." or "{label}: {the HTTP client's description}".
Result<WpResponse> wp_send(const http::Client& client, const http::Request& request, std::string_view label);

// The message for a non-2xx answer (401, 403, 404, 429 and 500/502/503 have their own
// texts; any other status gives "{label} ({status text}): {body}").
std::string format_wp_error(std::uint16_t status, std::string_view label, std::string_view body);

// The error of a non-2xx answer: its body read as text (empty when unreadable), worded by
// `format_wp_error`, the request's credentials replaced by "[redacted]".
std::string status_failure(const WpResponse& response, std::string_view label);

// The body as text, ill-formed UTF-8 replaced.
std::string body_text(const std::string& body);

// Logs why the body of `response` did not decode, without its credentials, and returns
// "error decoding response body".
std::string decode_failure(std::string_view detail, const WpResponse& response);

// Decodes a 2xx answer's body with `read` (a reader of json/field_reader.h). An unreadable
// body gives the HTTP client's error; a body that does not read gives
// "error decoding response body".
template <class F>
auto decode_answer(const WpResponse& response, F read) -> Result<std::invoke_result_t<F, const json::Json&>> {
  if (!response.body) return tl::unexpected(response.body.error());
  auto decoded = json::decode_text(body_text(*response.body), read);
  if (!decoded) return tl::unexpected(decode_failure(decoded.error(), response));
  return std::move(*decoded);
}

}  // namespace tavrin::wordpress
