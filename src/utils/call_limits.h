// The bounds of one call that may send HTTP requests: the time by which it must end and
// a token that stops it early. A retry attempt hands them to its operation, which passes
// them on to every request it sends, so an abandoned attempt really stops. A plain value;
// copies share the token.
#pragma once

#include <chrono>
#include <optional>

#include "http/request.h"

namespace tavrin::utils {

struct CallLimits {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<http::CancelToken> cancel;

  // Bounds `request` by these limits (a tighter deadline already set on it stays).
  void apply(http::Request& request) const {
    if (deadline) request.deadline = request.deadline ? std::min(*request.deadline, *deadline) : *deadline;
    if (cancel) request.cancel = cancel;
  }
};

}  // namespace tavrin::utils
