// `OllamaProvider`: a locally running Ollama server, chat through /api/generate and
// embeddings through /api/embed, one request per text, one after another. No key. The
// only provider whose `check_availability` asks its server (GET /api/tags).
// Immutable after construction; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "ai/provider.h"
#include "http/client.h"

namespace tavrin::ai {

class OllamaProvider final : public AIProvider {
 public:
  static constexpr std::string_view kDefaultBaseUrl = "http://127.0.0.1:11434";
  static constexpr double kTemperature = 0.3;
  static constexpr std::string_view kNotRunning = "Ollama server is not running. Please start Ollama and try again.";

  // Absent values take the defaults: the local server on port 11434, "nomic-embed-text",
  // "llama3.2". Paths are appended to `base_url` unchanged.
  explicit OllamaProvider(std::optional<std::string> base_url = std::nullopt,
                          std::optional<std::string> embedding_model = std::nullopt,
                          std::optional<std::string> chat_model = std::nullopt);

  // Whether GET "{base}/api/tags" answers with a 2xx status (the body is not read).
  bool is_available(const utils::CallLimits& limits = {}) const;

  // One POST to "{base}/api/embed" per text, in order; the first failure ends the call.
  // Errors: "Ollama API error ({status}): {body}", "Invalid embedding response" when the
  // reply has no first "embeddings" vector, or the HTTP client's text.
  Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& limits = {}) const override;

  // One POST to "{base}/api/generate" (not streamed); the reply's "response" text, or
  // the empty text.
  Result<std::string> complete(std::string_view prompt, const utils::CallLimits& limits = {}) const override;
  // `complete`'s request; truncated when "done_reason" is "length".
  Result<ChatReply> chat(std::string_view prompt, const utils::CallLimits& limits = {}) const override;

  std::string_view name() const override { return "Ollama"; }
  std::size_t embedding_dimension() const override;

  // Succeeds when `is_available`; otherwise "Ollama server is not running. Please start
  // Ollama and try again."
  Result<void> check_availability(const utils::CallLimits& limits = {}) const override;

  const std::string& base_url() const { return base_url_; }
  std::string_view embedding_model() const override { return embedding_model_; }
  const std::string& chat_model() const { return chat_model_; }

 private:
  std::string base_url_;
  std::string embedding_model_;
  std::string chat_model_;
  http::Client client_;
};

}  // namespace tavrin::ai
