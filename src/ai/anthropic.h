// `AnthropicProvider`: chat through the Anthropic Messages API with the user's Anthropic
// key; embeddings through the Voyage AI embeddings API with a second key, the Voyage AI
// key (Anthropic offers no embeddings). One Voyage AI request carries the whole batch.
// Immutable after construction; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "ai/provider.h"
#include "http/client.h"

namespace tavrin::ai {

class AnthropicProvider final : public AIProvider {
 public:
  static constexpr std::string_view kDefaultBaseUrl = "https://api.anthropic.com";
  static constexpr std::string_view kDefaultVoyageBaseUrl = "https://api.voyageai.com";
  static constexpr std::string_view kApiVersion = "2023-06-01";
  static constexpr int kMaxTokens = 4096;

  // Absent model names take the defaults ("voyage-3-lite", "claude-haiku-4-5-20251001").
  // Without a Voyage AI key `complete` works and `embed` of any text fails. The base
  // addresses (no trailing "/") are where "/v1/..." is appended; only tests change them.
  AnthropicProvider(std::string api_key, std::optional<std::string> voyage_api_key = std::nullopt,
                    std::optional<std::string> embedding_model = std::nullopt,
                    std::optional<std::string> chat_model = std::nullopt,
                    std::string base_url = std::string(kDefaultBaseUrl),
                    std::string voyage_base_url = std::string(kDefaultVoyageBaseUrl));

  // One POST to Voyage AI's "/v1/embeddings". Errors: "Voyage AI API key required for
  // Anthropic embeddings" (no request), "Voyage AI API error ({status}): {body}",
  // "Invalid response format", or the HTTP client's text.
  Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& limits = {}) const override;

  // One POST to "/v1/messages"; the text of the first content block, or the empty text.
  // Errors: "Anthropic API error ({status}): {body}" or the HTTP client's text.
  Result<std::string> complete(std::string_view prompt, const utils::CallLimits& limits = {}) const override;
  // `complete`'s request; truncated when "stop_reason" is "max_tokens".
  Result<ChatReply> chat(std::string_view prompt, const utils::CallLimits& limits = {}) const override;

  std::string_view name() const override { return "Anthropic"; }
  std::size_t embedding_dimension() const override;

  std::string_view embedding_model() const override { return embedding_model_; }
  const std::string& chat_model() const { return chat_model_; }
  bool has_voyage_key() const { return voyage_api_key_.has_value(); }

 private:
  std::string api_key_;
  std::optional<std::string> voyage_api_key_;
  std::string embedding_model_;
  std::string chat_model_;
  std::string base_url_;
  std::string voyage_base_url_;
  http::Client client_;
};

}  // namespace tavrin::ai
