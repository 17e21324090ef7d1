// The request path every provider shares: its HTTP client, sending a JSON request and
// wording the failures, and reading embedding vectors out of replies. Every error text
// leaves out the request's credentials (see `http::Request::secrets`).
// Pure functions over a thread-safe http::Client.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "error.h"
#include "http/client.h"
#include "json/json.h"
#include "utils/call_limits.h"

namespace tavrin::ai::detail {

// Each whole request of a provider, from sending to the last byte of the reply.
inline constexpr std::chrono::seconds kRequestTimeout{120};

http::Client make_provider_client();

// Sends `request` within `limits` and reads a 2xx reply body as JSON. Fails with the
// HTTP client's own text when no reply arrives, with "{status_prefix} ({status} {reason
// phrase}): {body}" for any other status (the body empty when it cannot be read), and
// with "error decoding response body" when a 2xx body is not JSON.
Result<json::Json> send_json(const http::Client& client, http::Request request, const utils::CallLimits& limits,
                             std::string_view status_prefix);

// Sends `request` within `limits`; any status is a response, only a failed exchange is
// an error (the HTTP client's text, credentials left out).
Result<http::Response> send(const http::Client& client, http::Request request, const utils::CallLimits& limits);

// One embedding vector: each JSON number becomes the nearest 32-bit float, any other
// element 0.0. None unless `value` is a non-empty array.
std::optional<Embedding> read_embedding(const json::Json& value);

// The vectors of an embeddings reply shaped {"data": [{"embedding": [...], "index": i}]}
// (OpenAI, Voyage AI), one entry per item. When the items' "index" fields number them
// 0..n-1 the entries follow those numbers (the texts' order), otherwise the reply's
// order. An item without an embedding gives an empty entry. "Invalid response format"
// when "data" is missing or not an array.
Result<EmbeddingBatch> read_data_embeddings(const json::Json& reply);

// The string at `pointer` ("/choices/0/message/content"), or none when a step is missing
// or the value is not a string.
std::optional<std::string> text_at(const json::Json& reply, const char* pointer);

// `value` percent-encoded for one URL path segment or query value: everything but
// letters, digits and "-._~" becomes %XX.
std::string url_component(std::string_view value);

}  // namespace tavrin::ai::detail
