// http::Client sends HTTP requests over libcurl and reads each answer whole.
//
// Only http and https are spoken, also when following redirects (at most
// `max_redirects`); credentials given as Basic authentication or in an Authorization
// header are not sent on to another host. TLS peers are checked against the system's CA
// store; the usual proxy variables (http_proxy, https_proxy, no_proxy) apply; HTTP/2 is
// used where the server offers it over TLS; compressed answers are decoded. Any status
// comes back as a `Response`; only failures of the exchange itself are errors, and no
// error text ever holds a credential of the request.
//
// A Client holds only its options and is safe to use from many threads at once. All
// clients share one process-wide pool of idle connections (and a DNS and TLS-session
// cache), so a later request to the same host reuses an open connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "http/error.h"
#include "http/request.h"
#include "http/response.h"

namespace tavrin::http {

struct ClientOptions {
  // Bounds every whole exchange of this client; none means no limit of its own.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // A larger body fails the request with ErrorKind::TooLarge (counted after decoding).
  std::size_t max_response_bytes = std::size_t{128} << 20;
  long max_redirects = 10;
  // Sent as User-Agent when set; by default no User-Agent is sent.
  std::optional<std::string> user_agent;
};

using HttpResult = tl::expected<Response, Error>;

class Client {
 public:
  explicit Client(ClientOptions options = {});

  // Sends `request` and waits for the whole answer, or for the first of: the client's
  // time-out, the request's time-out or deadline, its cancel token. Never throws.
  HttpResult send(const Request& request) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

}  // namespace tavrin::http
