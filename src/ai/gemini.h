// `GeminiProvider`: chat through the Gemini generateContent endpoint and embeddings
// through embedContent, one request per text, one after another. The Gemini API takes
// the key in the query string, so request addresses are secrets here: no error text or
// log line carries them.
// Immutable after construction; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "ai/provider.h"
#include "http/client.h"

namespace tavrin::ai {

class GeminiProvider final : public AIProvider {
 public:
  static constexpr std::string_view kDefaultBaseUrl = "https://generativelanguage.googleapis.com";
  static constexpr int kMaxOutputTokens = 8192;
  static constexpr double kTemperature = 0.3;

  // Absent model names take the defaults ("text-embedding-004", "gemini-2.5-flash").
  // `base_url` (no trailing "/") is where "/v1beta/..." is appended; only tests change it.
  GeminiProvider(std::string api_key, std::optional<std::string> embedding_model = std::nullopt,
                 std::optional<std::string> chat_model = std::nullopt,
                 std::string base_url = std::string(kDefaultBaseUrl));

  // One POST to "/v1beta/models/{model}:embedContent?key={key}" per text, in order; the
  // first failure ends the call. A reply without "embedding"."values" gives an empty
  // entry. Errors: "Gemini API error ({status}): {body}" or the HTTP client's text.
  Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& limits = {}) const override;

  // One POST to "/v1beta/models/{model}:generateContent?key={key}"; the text at
  // candidates[0].content.parts[0].text, or the empty text.
  Result<std::string> complete(std::string_view prompt, const utils::CallLimits& limits = {}) const override;
  // `complete`'s request; truncated when candidates[0].finishReason is "MAX_TOKENS".
  Result<ChatReply> chat(std::string_view prompt, const utils::CallLimits& limits = {}) const override;

  std::string_view name() const override { return "Gemini"; }
  std::size_t embedding_dimension() const override;

  std::string_view embedding_model() const override { return embedding_model_; }
  const std::string& chat_model() const { return chat_model_; }

 private:
  // A POST to "/v1beta/models/{model}:{method}" with the key in the query.
  http::Request request(std::string_view model, std::string_view method) const;

  std::string api_key_;
  std::string embedding_model_;
  std::string chat_model_;
  std::string base_url_;
  http::Client client_;
};

}  // namespace tavrin::ai
