// Keeping credentials out of texts that describe a request (error messages, log lines).
// Pure functions, safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace tavrin::http {

// What replaces a secret in a text.
inline constexpr std::string_view kRedacted = "[redacted]";

// `text` with every occurrence of each secret replaced by "[redacted]". Secrets shorter
// than four bytes are left alone: they would match ordinary words.
std::string redact_secrets(std::string text, std::span<const std::string_view> secrets);

// The credentials a request carries: its Basic password and the Basic token made from it,
// the values of the usual credential headers (Authorization, X-Api-Key, ...) and the
// token after their scheme word ("Bearer <token>"), and its listed `secrets`.
std::vector<std::string> request_secrets(const Request& request);

// `redact_secrets` with the request's credentials.
std::string redact(std::string text, const Request& request);

}  // namespace tavrin::http
