/*
 * Gemini provider: each call builds a POST whose address holds the model, the method and the
 * URL-encoded key, lists that address and the key as the request's secrets, sends JSON through the
 * shared provider helpers and reads the answer by JSON pointer. `embed` loops over the texts with
 * one request each; `chat` sends one generateContent request, and `complete` goes through `chat`
 * and keeps only its text.
 */
#include "ai/gemini.h"

#include <fmt/format.h>

#include "ai/models.h"
#include "ai/provider_http.h"
#include "json/json.h"

namespace tavrin::ai {

namespace {
// Passed to `send_json` as the prefix of status errors, for embedding and chat calls alike.
constexpr std::string_view kStatusPrefix = "Gemini API error";
}

// An absent model name becomes the default from models.h here, so every later request and
// `embedding_dimension` see a concrete name.
GeminiProvider::GeminiProvider(std::string api_key, std::optional<std::string> embedding_model,
                               std::optional<std::string> chat_model, std::string base_url)
    : api_key_(std::move(api_key)),
      embedding_model_(embedding_model.value_or(std::string(default_embedding_model(ProviderType::Gemini)))),
      chat_model_(chat_model.value_or(std::string(default_chat_model(ProviderType::Gemini)))),
      base_url_(std::move(base_url)),
      client_(detail::make_provider_client()) {}

std::size_t GeminiProvider::embedding_dimension() const {
  return embedding_dimension_for(ProviderType::Gemini, embedding_model_);
}

http::Request GeminiProvider::request(std::string_view model, std::string_view method) const {
  // The model name is one path segment and the key one query value: encoded, neither can
  // reshape the address (a "/", "?" or "#" in a stored model name stays inside it).
  auto request = http::Request::post(fmt::format("{}/v1beta/models/{}:{}?key={}", base_url_,
                                                 detail::url_component(model), method,
                                                 detail::url_component(api_key_)));
  // The whole address first: it holds the key.
  request.secrets = {request.url, api_key_, detail::url_component(api_key_)};
  return request;
}

Result<EmbeddingBatch> GeminiProvider::embed(std::vector<std::string> texts, const utils::CallLimits& limits) const {
  EmbeddingBatch batch;
  batch.reserve(texts.size());
  for (auto& text : texts) {
    json::Json body = {
        {"content", {{"parts", json::Json::array({{{"text", std::move(text)}}})}}},
        {"model", "models/" + embedding_model_},
    };
    // Each text has already been moved into its body, so `texts` is consumed. The address is
    // rebuilt for every text, though it is the same each time.
    auto request = this->request(embedding_model_, "embedContent");
    request.json(body);
    auto reply = detail::send_json(client_, std::move(request), limits, kStatusPrefix);
    // A failed send ends the whole call and drops the vectors already gathered.
    if (!reply) return tl::unexpected(std::move(reply.error()));
    json::Json::json_pointer values("/embedding/values");
    // One entry per text keeps the batch aligned with the input. With three texts and no "values"
    // in the second reply, the batch is {v0, empty, v2}.
    batch.push_back(reply->contains(values) ? detail::read_embedding(reply->at(values)) : std::nullopt);
  }
  return batch;
}

Result<ChatReply> GeminiProvider::chat(std::string_view prompt, const utils::CallLimits& limits) const {
  json::Json body = {
      {"contents", json::Json::array({{{"parts", json::Json::array({{{"text", prompt}}})}}})},
      {"generationConfig", {{"maxOutputTokens", kMaxOutputTokens}, {"temperature", kTemperature}}},
  };
  auto request = this->request(chat_model_, "generateContent");
  request.json(body);
  auto reply = detail::send_json(client_, std::move(request), limits, kStatusPrefix);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  // Truncation is read only from an exact "MAX_TOKENS" finish reason of the first candidate; any
  // other reason, or none, counts as complete.
  return ChatReply{detail::text_at(*reply, "/candidates/0/content/parts/0/text"),
                   detail::text_at(*reply, "/candidates/0/finishReason") == "MAX_TOKENS"};
}

Result<std::string> GeminiProvider::complete(std::string_view prompt, const utils::CallLimits& limits) const {
  return reply_text(chat(prompt, limits));
}

}  // namespace tavrin::ai
