// A failed HTTP exchange: what kind of failure it was and a message for people. The
// message never holds a credential of the request. A plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/headers.h"

namespace tavrin::http {

enum class ErrorKind {
  InvalidUrl,   // not an absolute http or https URL, also after a redirect
  Timeout,      // the time-out or deadline passed
  Connect,      // no connection: name resolution, refused, unreachable, TLS handshake
  Cancelled,    // the request's cancel token was set
  TooLarge,     // the body passed the client's size cap
  TooManyRedirects,
  Body,         // the status and headers arrived, reading the body failed
  Other,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  // Set when the final status line and headers had arrived before the failure.
  std::optional<std::uint16_t> status;
  Headers headers;

  bool is_timeout() const { return kind == ErrorKind::Timeout; }
  bool is_connect() const { return kind == ErrorKind::Connect; }
  bool is_cancelled() const { return kind == ErrorKind::Cancelled; }
};

}  // namespace tavrin::http
