/*
 * Builds the Anthropic provider's requests. Chat goes as one user message to the Messages endpoint
 * under the Anthropic key, and embeddings go as one batch to the Voyage AI endpoint under the
 * Voyage AI key. Each call builds a JSON body, posts it through the provider's single client with
 * the caller's limits, and reads the reply. `complete` is `chat` passed through `reply_text`.
 */
#include "ai/anthropic.h"

#include "ai/models.h"
#include "ai/provider_http.h"
#include "json/json.h"

namespace tavrin::ai {

// A missing model name takes the Anthropic default, while a given name is kept as it is.
AnthropicProvider::AnthropicProvider(std::string api_key, std::optional<std::string> voyage_api_key,
                                     std::optional<std::string> embedding_model,
                                     std::optional<std::string> chat_model, std::string base_url,
                                     std::string voyage_base_url)
    : api_key_(std::move(api_key)),
      voyage_api_key_(std::move(voyage_api_key)),
      embedding_model_(embedding_model.value_or(std::string(default_embedding_model(ProviderType::Anthropic)))),
      chat_model_(chat_model.value_or(std::string(default_chat_model(ProviderType::Anthropic)))),
      base_url_(std::move(base_url)),
      voyage_base_url_(std::move(voyage_base_url)),
      client_(detail::make_provider_client()) {}

std::size_t AnthropicProvider::embedding_dimension() const {
  // The dimension depends on the embedding model name, so a custom model name changes it.
  return embedding_dimension_for(ProviderType::Anthropic, embedding_model_);
}

Result<EmbeddingBatch> AnthropicProvider::embed(std::vector<std::string> texts,
                                                const utils::CallLimits& limits) const {
  // An empty list returns an empty batch before the key is checked, and no request is sent.
  if (texts.empty()) return EmbeddingBatch{};
  if (!voyage_api_key_) return tl::unexpected(std::string("Voyage AI API key required for Anthropic embeddings"));
  json::Json body = {{"input", std::move(texts)}, {"input_type", "document"}, {"model", embedding_model_}};
  auto request = http::Request::post(voyage_base_url_ + "/v1/embeddings");
  request.header("Authorization", "Bearer " + *voyage_api_key_);
  // Both keys are listed as the request's secrets although only the Voyage AI key is sent; chat
  // lists both in the same way.
  request.secrets = {*voyage_api_key_, api_key_};
  request.json(body);
  auto reply = detail::send_json(client_, std::move(request), limits, "Voyage AI API error");
  if (!reply) return tl::unexpected(std::move(reply.error()));
  return detail::read_data_embeddings(*reply);
}

Result<ChatReply> AnthropicProvider::chat(std::string_view prompt, const utils::CallLimits& limits) const {
  json::Json body = {
      {"max_tokens", kMaxTokens},
      {"messages", json::Json::array({{{"content", prompt}, {"role", "user"}}})},
      {"model", chat_model_},
  };
  auto request = http::Request::post(base_url_ + "/v1/messages");
  request.header("x-api-key", api_key_);
  request.header("anthropic-version", std::string(kApiVersion));
  request.secrets = {api_key_};
  if (voyage_api_key_) request.secrets.push_back(*voyage_api_key_);
  request.json(body);
  auto reply = detail::send_json(client_, std::move(request), limits, "Anthropic API error");
  if (!reply) return tl::unexpected(std::move(reply.error()));
  // The reply is the text at content[0], plus a truncation flag that is set only when stop_reason
  // is exactly "max_tokens".
  return ChatReply{detail::text_at(*reply, "/content/0/text"), detail::text_at(*reply, "/stop_reason") == "max_tokens"};
}

Result<std::string> AnthropicProvider::complete(std::string_view prompt, const utils::CallLimits& limits) const {
  return reply_text(chat(prompt, limits));
}

}  // namespace tavrin::ai
