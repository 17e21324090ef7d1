// `OpenAIProvider`: chat through the OpenAI chat completions endpoint and embeddings
// through its embeddings endpoint, authenticated with the user's key as a bearer token.
// One embeddings request carries the whole batch it is given.
// Immutable after construction; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "ai/provider.h"
#include "http/client.h"

namespace tavrin::ai {

class OpenAIProvider final : public AIProvider {
 public:
  static constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com";
  static constexpr int kMaxCompletionTokens = 16384;
  static constexpr double kTemperature = 0.3;

  // Absent model names take the defaults ("text-embedding-3-small", "gpt-5-mini").
  // `base_url` (no trailing "/") is where "/v1/..." is appended; only tests change it.
  OpenAIProvider(std::string api_key, std::optional<std::string> embedding_model = std::nullopt,
                 std::optional<std::string> chat_model = std::nullopt,
                 std::string base_url = std::string(kDefaultBaseUrl));

  // One POST to "/v1/embeddings". Errors: "OpenAI API error ({status}): {body}", "Invalid
  // response format" when the reply has no "data" array, or the HTTP client's text.
  Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& limits = {}) const override;

  // One POST to "/v1/chat/completions"; the text at choices[0].message.content, or the
  // empty text. Errors: "OpenAI Completion error ({status}): {body}" or the HTTP client's
  // text.
  Result<std::string> complete(std::string_view prompt, const utils::CallLimits& limits = {}) const override;
  // `complete`'s request; truncated when choices[0].finish_reason is "length".
  Result<ChatReply> chat(std::string_view prompt, const utils::CallLimits& limits = {}) const override;

  std::string_view name() const override { return "OpenAI"; }
  std::size_t embedding_dimension() const override;

  std::string_view embedding_model() const override { return embedding_model_; }
  const std::string& chat_model() const { return chat_model_; }

  // Whether `model` is a reasoning model, which accepts neither a temperature nor
  // "max_tokens" (names starting "gpt-5", "o1", "o3" or "o4").
  static bool is_reasoning_model(std::string_view model);

 private:
  http::Request request(std::string_view path) const;

  std::string api_key_;
  std::string embedding_model_;
  std::string chat_model_;
  std::string base_url_;
  http::Client client_;
};

}  // namespace tavrin::ai
