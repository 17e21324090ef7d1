/*
 * Ollama provider: plain HTTP to the configured server, with no credentials or secrets attached.
 * `embed` sends one /api/embed request per text and keeps the first vector of each reply; `chat`
 * sends one non-streamed /api/generate request, and `complete` keeps only its text.
 * `check_availability` turns the yes or no of `is_available` into a result with a fixed message.
 */
#include "ai/ollama.h"

#include "ai/models.h"
#include "ai/provider_http.h"
#include "json/json.h"

namespace tavrin::ai {

namespace {
constexpr std::string_view kStatusPrefix = "Ollama API error";
}

// The default address is applied here, so every path is appended to a concrete base.
OllamaProvider::OllamaProvider(std::optional<std::string> base_url, std::optional<std::string> embedding_model,
                               std::optional<std::string> chat_model)
    : base_url_(base_url.value_or(std::string(kDefaultBaseUrl))),
      embedding_model_(embedding_model.value_or(std::string(default_embedding_model(ProviderType::Ollama)))),
      chat_model_(chat_model.value_or(std::string(default_chat_model(ProviderType::Ollama)))),
      client_(detail::make_provider_client()) {}

std::size_t OllamaProvider::embedding_dimension() const {
  return embedding_dimension_for(ProviderType::Ollama, embedding_model_);
}

bool OllamaProvider::is_available(const utils::CallLimits& limits) const {
  auto reply = detail::send(client_, http::Request::get(base_url_ + "/api/tags"), limits);
  // A transport failure and a non-2xx status both give false; the reason is not kept.
  return reply && reply->is_success();
}

Result<void> OllamaProvider::check_availability(const utils::CallLimits& limits) const {
  if (is_available(limits)) return {};
  return tl::unexpected(std::string(kNotRunning));
}

Result<EmbeddingBatch> OllamaProvider::embed(std::vector<std::string> texts, const utils::CallLimits& limits) const {
  EmbeddingBatch batch;
  batch.reserve(texts.size());
  for (auto& text : texts) {
    // Each text is moved into its own body, so `texts` is consumed.
    json::Json body = {{"input", std::move(text)}, {"model", embedding_model_}};
    auto request = http::Request::post(base_url_ + "/api/embed");
    request.json(body);
    auto reply = detail::send_json(client_, std::move(request), limits, kStatusPrefix);
    if (!reply) return tl::unexpected(std::move(reply.error()));
    auto embeddings = reply->is_object() ? reply->find("embeddings") : reply->end();
    // The reply must be an object whose "embeddings" is a non-empty array starting with an array.
    // Anything else ends the whole call with an error and drops the vectors already gathered.
    if (embeddings == reply->end() || !embeddings->is_array() || embeddings->empty() ||
        !embeddings->front().is_array()) {
      return tl::unexpected(std::string("Invalid embedding response"));
    }
    batch.push_back(detail::read_embedding(embeddings->front()));
  }
  return batch;
}

Result<ChatReply> OllamaProvider::chat(std::string_view prompt, const utils::CallLimits& limits) const {
  // With "stream" false the server answers with one JSON object, which `send_json` parses whole.
  json::Json body = {
      {"model", chat_model_},
      {"options", {{"temperature", kTemperature}}},
      {"prompt", prompt},
      {"stream", false},
  };
  auto request = http::Request::post(base_url_ + "/api/generate");
  request.json(body);
  auto reply = detail::send_json(client_, std::move(request), limits, kStatusPrefix);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  // Truncated only when "done_reason" is exactly "length".
  return ChatReply{detail::text_at(*reply, "/response"), detail::text_at(*reply, "/done_reason") == "length"};
}

Result<std::string> OllamaProvider::complete(std::string_view prompt, const utils::CallLimits& limits) const {
  return reply_text(chat(prompt, limits));
}

}  // namespace tavrin::ai
