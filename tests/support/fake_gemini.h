// The Gemini API for tests on 127.0.0.1: POST /v1beta/models/{model}:embedContent answers
// the text with `fake_embedding(text, dimension)`; POST
// /v1beta/models/{model}:generateContent answers with the configured text; GET
// /v1beta/models lists the configured models with their generation methods. The key must
// be the "key" query parameter (else Gemini's 400 "API key not valid"). Faults and
// recording: see fake_service.h (paths are the decoded paths, without the query).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_service.h"

namespace tavrin::testing {

// A model as the listing shows it: "models/{id}" and what it can be asked to do.
struct FakeGeminiModel {
  std::string name;
  std::vector<std::string> methods;
};

class FakeGemini final : public FakeService {
 public:
  explicit FakeGemini(std::string api_key = "AIzaTest0123456789abcdef");
  ~FakeGemini() override { stop(); }

  static constexpr std::string_view kModelsPath = "/v1beta/models";

  const std::string& api_key() const { return api_key_; }
  void set_models(std::vector<FakeGeminiModel> models);
  void set_dimension(std::size_t dimension);
  void set_reply(std::string text);

  static std::string embed_path(std::string_view model) {
    return "/v1beta/models/" + std::string(model) + ":embedContent";
  }
  static std::string generate_path(std::string_view model) {
    return "/v1beta/models/" + std::string(model) + ":generateContent";
  }

 private:
  void serve(const httplib::Request& request, httplib::Response& response) override;

  std::string api_key_;
  std::mutex mutex_;
  std::size_t dimension_ = 8;
  std::string reply_ = "Hello from the fake Gemini.";
  std::vector<FakeGeminiModel> models_{{"models/text-embedding-004", {"embedContent"}},
                                       {"models/gemini-2.5-flash", {"generateContent", "countTokens"}}};
};

}  // namespace tavrin::testing
