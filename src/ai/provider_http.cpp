/*
 * Shared transport for every provider. `make_provider_client` sets the whole-request time-out.
 * `send` and `send_json` apply the caller's `CallLimits` to each request before it goes out and
 * turn failures into text. The readers then pull vectors and strings out of parsed replies. On the
 * `send_json` path, a failure status becomes a prefixed message with credentials redacted, and a
 * 2xx body that is not JSON becomes one fixed message.
 */
#include "ai/provider_http.h"

#include <cctype>

#include <fmt/format.h>

#include "http/reason_phrase.h"
#include "http/redact.h"
#include "logging.h"

namespace tavrin::ai::detail {

namespace {
constexpr std::string_view kTarget = "tavrin::ai::provider";
}

http::Client make_provider_client() {
  http::ClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
  return http::Client(std::move(options));
}

Result<http::Response> send(const http::Client& client, http::Request request, const utils::CallLimits& limits) {
  limits.apply(request);
  auto reply = client.send(request);
  if (!reply) return tl::unexpected(std::move(reply.error().message));
  return std::move(*reply);
}

Result<json::Json> send_json(const http::Client& client, http::Request request, const utils::CallLimits& limits,
                             std::string_view status_prefix) {
  limits.apply(request);
  auto reply = client.send(request);
  if (!reply) {
    http::Error& error = reply.error();
    // The status arrived but the body did not: a failure status is still reported as one.
    if (error.status && (*error.status < 200 || *error.status > 299)) {
      // No body text goes into this message, so it ends at ": " and needs no redaction.
      return tl::unexpected(fmt::format("{} ({}): ", status_prefix, http::status_text(*error.status)));
    }
    return tl::unexpected(std::move(error.message));
  }
  if (!reply->is_success()) {
    std::string text = fmt::format("{} ({}): {}", status_prefix, http::status_text(reply->status), reply->text());
    // The whole message, including the reply body, is redacted against the request's credentials
    // before it leaves.
    return tl::unexpected(http::redact(std::move(text), request));
  }
  auto parsed = json::parse(reply->text());
  if (!parsed) {
    // The parser's detail reaches only the debug log; the caller always sees the same fixed text.
    logging::debug(kTarget, "Reply body is not JSON: {}", http::redact(parsed.error(), request));
    return tl::unexpected(std::string("error decoding response body"));
  }
  return std::move(*parsed);
}

std::optional<Embedding> read_embedding(const json::Json& value) {
  // A scalar, an object or an empty array gives none, so no zero-length vector is ever produced.
  if (!value.is_array() || value.empty()) return std::nullopt;
  Embedding vector;
  vector.reserve(value.size());
  for (const auto& element : value) {
    // A non-number element becomes 0.0 rather than being skipped, so the vector keeps the array's
    // length.
    vector.push_back(element.is_number() ? static_cast<float>(element.get<double>()) : 0.0f);
  }
  return vector;
}

Result<EmbeddingBatch> read_data_embeddings(const json::Json& reply) {
  auto data = reply.is_object() ? reply.find("data") : reply.end();
  if (data == reply.end() || !data->is_array()) return tl::unexpected(std::string("Invalid response format"));

  const std::size_t count = data->size();
  EmbeddingBatch batch(count);
  std::vector<bool> placed(count, false);
  // The first pass checks that the indices are a permutation of 0..n-1: each must be unsigned,
  // below the item count and not yet used. Since there are exactly n items, n distinct indices
  // below n fill every slot. For example, indices 1,0 are numbered; 0,0 stops at the second item
  // and falls back to reply order.
  bool numbered = true;
  for (const auto& item : *data) {
    auto index = item.is_object() ? item.find("index") : item.end();
    if (index == item.end() || !index->is_number_unsigned() || index->get<std::uint64_t>() >= count ||
        placed[index->get<std::size_t>()]) {
      numbered = false;
      break;
    }
    placed[index->get<std::size_t>()] = true;
  }

  std::size_t position = 0;
  for (const auto& item : *data) {
    // In the numbered case, the first pass has already shown that "index" exists and is in range,
    // so `operator[]` reads a valid slot.
    std::size_t slot = numbered ? item["index"].get<std::size_t>() : position;
    auto embedding = item.is_object() ? item.find("embedding") : item.end();
    // An item without "embedding" leaves its slot empty, which callers must treat as a failed
    // text.
    if (embedding != item.end()) batch[slot] = read_embedding(*embedding);
    ++position;
  }
  return batch;
}

std::optional<std::string> text_at(const json::Json& reply, const char* pointer) {
  json::Json::json_pointer path(pointer);
  if (!reply.contains(path)) return std::nullopt;
  const auto& value = reply.at(path);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string url_component(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    // The RFC 3986 unreserved characters are kept. Every other byte is encoded on its own in
    // upper-case hex: a space becomes %20, and the two UTF-8 bytes of "é" become %C3%A9.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace tavrin::ai::detail
