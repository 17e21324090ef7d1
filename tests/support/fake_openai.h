// The OpenAI API for tests, served on 127.0.0.1: POST /v1/embeddings answers each input
// text with `fake_embedding(text, dimension)`; POST /v1/chat/completions answers with the
// configured reply and, like the real service, refuses "max_tokens" and a temperature for
// reasoning models; GET /v1/models lists the configured ids. Every route requires
// "Authorization: Bearer {key}" (else OpenAI's 401 body). Faults and recording: see
// fake_service.h.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/fake_service.h"

namespace tavrin::testing {

class FakeOpenAI final : public FakeService {
 public:
  static constexpr std::string_view kEmbeddingsPath = "/v1/embeddings";
  static constexpr std::string_view kChatPath = "/v1/chat/completions";
  static constexpr std::string_view kModelsPath = "/v1/models";

  static constexpr std::string_view kTestApiKey = "sk-test-0123456789abcdef";

  explicit FakeOpenAI(std::string api_key = std::string(kTestApiKey),
                      Connections connections = Connections::CloseAfterEachAnswer);
  // With the test key; `KeepAlive` lets a client reuse its connections as it would the
  // real service's (benchmarks).
  explicit FakeOpenAI(Connections connections) : FakeOpenAI(std::string(kTestApiKey), connections) {}
  ~FakeOpenAI() override { stop(); }

  const std::string& api_key() const { return api_key_; }

  void set_dimension(std::size_t dimension);
  // Items come back in reverse order, each with its "index".
  void reverse_items(bool reverse);
  // The item of the text at `position` has no "embedding" member.
  void omit_embedding_at(std::size_t position);
  // Refuses every embeddings request with an input containing `needle`, as the service
  // refuses an input over the model's context length (400).
  void refuse_inputs_containing(std::string needle);
  void set_chat_reply(std::string content);
  // Answers each chat request with `answer(its user message)` instead of the fixed reply;
  // requests served at the same time call it at the same time.
  void set_chat_answer(std::function<std::string(std::string_view prompt)> answer);
  // Computes the vectors with `embedder` instead of `fake_embedding`.
  void set_embedder(std::function<std::vector<float>(std::string_view text, std::size_t dimension)> embedder);
  void set_models(std::vector<std::string> ids);

 private:
  void serve(const httplib::Request& request, httplib::Response& response) override;
  void serve_embeddings(const httplib::Request& request, httplib::Response& response);
  void serve_chat(const httplib::Request& request, httplib::Response& response);
  void serve_models(httplib::Response& response);

  std::string api_key_;
  mutable std::mutex mutex_;
  std::size_t dimension_ = 8;
  bool reverse_ = false;
  std::set<std::size_t> omitted_;
  std::string refused_needle_;
  std::string chat_reply_ = "Hello from the fake.";
  std::function<std::string(std::string_view)> chat_answer_;
  std::function<std::vector<float>(std::string_view, std::size_t)> embedder_;
  std::vector<std::string> models_{"gpt-4o", "text-embedding-3-small"};
};

// The JSON body OpenAI sends with an error status.
std::string openai_error_body(std::string_view message, std::string_view type, std::string_view code);

}  // namespace tavrin::testing
