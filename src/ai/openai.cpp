/*
 * OpenAI provider: every call is a POST built by `request`, which adds the bearer header and marks
 * the key as a secret. `embed` sends the whole batch in one request and leaves reading the "data"
 * array to `read_data_embeddings`; `chat` sends one chat completions request, and `complete` keeps
 * only its text.
 */
#include "ai/openai.h"

#include "ai/models.h"
#include "ai/provider_http.h"
#include "json/json.h"

namespace tavrin::ai {

OpenAIProvider::OpenAIProvider(std::string api_key, std::optional<std::string> embedding_model,
                               std::optional<std::string> chat_model, std::string base_url)
    : api_key_(std::move(api_key)),
      embedding_model_(embedding_model.value_or(std::string(default_embedding_model(ProviderType::OpenAI)))),
      chat_model_(chat_model.value_or(std::string(default_chat_model(ProviderType::OpenAI)))),
      base_url_(std::move(base_url)),
      client_(detail::make_provider_client()) {}

std::size_t OpenAIProvider::embedding_dimension() const {
  return embedding_dimension_for(ProviderType::OpenAI, embedding_model_);
}

// Plain prefix tests: "gpt-5-mini" and "o3-mini" are reasoning models, "gpt-4.1" and "gpt-4o-mini"
// are not. Any name starting with "o1" counts, whatever follows.
bool OpenAIProvider::is_reasoning_model(std::string_view model) {
  for (std::string_view prefix : {"gpt-5", "o1", "o3", "o4"}) {
    if (model.starts_with(prefix)) return true;
  }
  return false;
}

http::Request OpenAIProvider::request(std::string_view path) const {
  auto request = http::Request::post(base_url_ + std::string(path));
  request.header("Authorization", "Bearer " + api_key_);
  request.secrets.push_back(api_key_);  // a reply body may quote the key
  return request;
}

Result<EmbeddingBatch> OpenAIProvider::embed(std::vector<std::string> texts, const utils::CallLimits& limits) const {
  // An empty batch returns at once without a request.
  if (texts.empty()) return EmbeddingBatch{};
  // The texts move into one "input" array; nothing here splits a large batch.
  json::Json body = {{"input", std::move(texts)}, {"model", embedding_model_}};
  auto request = this->request("/v1/embeddings");
  request.json(body);
  auto reply = detail::send_json(client_, std::move(request), limits, "OpenAI API error");
  if (!reply) return tl::unexpected(std::move(reply.error()));
  return detail::read_data_embeddings(*reply);
}

Result<ChatReply> OpenAIProvider::chat(std::string_view prompt, const utils::CallLimits& limits) const {
  // "max_completion_tokens" is sent to every model, reasoning or not.
  json::Json body = {
      {"max_completion_tokens", kMaxCompletionTokens},
      {"messages", json::Json::array({{{"content", prompt}, {"role", "user"}}})},
      {"model", chat_model_},
  };
  // Reasoning models refuse any temperature but their own.
  if (!is_reasoning_model(chat_model_)) body["temperature"] = kTemperature;
  auto request = this->request("/v1/chat/completions");
  request.json(body);
  auto reply = detail::send_json(client_, std::move(request), limits, "OpenAI Completion error");
  if (!reply) return tl::unexpected(std::move(reply.error()));
  // Truncated only when the first choice's finish_reason is exactly "length".
  return ChatReply{detail::text_at(*reply, "/choices/0/message/content"),
                   detail::text_at(*reply, "/choices/0/finish_reason") == "length"};
}

Result<std::string> OpenAIProvider::complete(std::string_view prompt, const utils::CallLimits& limits) const {
  return reply_text(chat(prompt, limits));
}

}  // namespace tavrin::ai
