// One HTTP request as the application builds it: method, absolute http(s) URL, header
// fields, an optional body, optional Basic credentials, and its own limits (a deadline,
// a time-out, a cancellation token). A plain value type.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/cancel_token.h"
#include "http/headers.h"
#include "json/json.h"

namespace tavrin::http {

enum class Method { Get, Head, Post, Put, Patch, Delete };

std::string_view method_name(Method method);

struct BasicAuth {
  std::string username;
  std::string password;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::optional<BasicAuth> basic_auth;

  // Whichever of these ends first bounds the whole exchange (connect, send, wait, read),
  // together with the client's own time-out.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<CancelToken> cancel;

  // Called on the sending thread for every piece of the final answer's body as it
  // arrives, with the piece's size and the length the server announced (Content-Length),
  // if any. Pieces past the client's size cap are not reported.
  std::function<void(std::size_t piece, std::optional<std::uint64_t> announced)> on_body_piece;

  // Texts that must never appear in an error message (API keys carried in a URL or a
  // custom header). The Basic password and the values of the usual credential headers
  // are kept out without being listed here.
  std::vector<std::string> secrets;

  static Request get(std::string url);
  static Request post(std::string url);

  // Sets the body to `text` and the Content-Type to "application/json".
  Request& json_body(std::string text);
  template <class J>
  Request& json(const J& value) {
    return json_body(json::dump(value));
  }
  Request& header(std::string name, std::string value);
  Request& basic(std::string username, std::string password);
};

}  // namespace tavrin::http
