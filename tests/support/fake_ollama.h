// A local Ollama server for tests on 127.0.0.1: GET /api/tags lists the configured
// models; POST /api/embed answers its single input text with
// `fake_embedding(text, dimension)` (or the configured embedder); POST /api/generate
// answers with the configured text, or with what the configured function makes of the
// prompt (only non-streamed requests). No key. Faults and recording: see fake_service.h.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_service.h"

namespace tavrin::testing {

class FakeOllama final : public FakeService {
 public:
  static constexpr std::string_view kTagsPath = "/api/tags";
  static constexpr std::string_view kEmbedPath = "/api/embed";
  static constexpr std::string_view kGeneratePath = "/api/generate";

  FakeOllama();
  ~FakeOllama() override { stop(); }

  void set_dimension(std::size_t dimension);
  void set_reply(std::string text);
  // Answers each generate request with `answer(its prompt)` instead of the fixed reply.
  void set_answer(std::function<std::string(std::string_view prompt)> answer);
  // Computes the vectors with `embedder` instead of `fake_embedding`.
  void set_embedder(std::function<std::vector<float>(std::string_view text, std::size_t dimension)> embedder);
  void set_models(std::vector<std::string> names);

 private:
  void serve(const httplib::Request& request, httplib::Response& response) override;

  std::mutex mutex_;
  std::size_t dimension_ = 8;
  std::string reply_ = "Hello from the fake llama.";
  std::function<std::string(std::string_view)> answer_;
  std::function<std::vector<float>(std::string_view, std::size_t)> embedder_;
  std::vector<std::string> models_{"llama3.2:latest", "nomic-embed-text:latest"};
};

}  // namespace tavrin::testing
