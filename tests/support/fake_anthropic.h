// The two services behind the Anthropic provider, for tests on 127.0.0.1:
// FakeAnthropic serves POST /v1/messages (requires "x-api-key" and "anthropic-version",
// answers with the configured text as the first content block); FakeVoyage serves POST
// /v1/embeddings (requires "Authorization: Bearer {key}", answers each input text with
// `fake_embedding(text, dimension)`). Faults and recording: see fake_service.h.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "support/fake_service.h"

namespace tavrin::testing {

class FakeAnthropic final : public FakeService {
 public:
  static constexpr std::string_view kMessagesPath = "/v1/messages";

  explicit FakeAnthropic(std::string api_key = "sk-ant-test-0123456789");
  ~FakeAnthropic() override { stop(); }

  const std::string& api_key() const { return api_key_; }
  void set_reply(std::string text);

 private:
  void serve(const httplib::Request& request, httplib::Response& response) override;

  std::string api_key_;
  std::mutex mutex_;
  std::string reply_ = "Hello from the fake Claude.";
};

class FakeVoyage final : public FakeService {
 public:
  static constexpr std::string_view kEmbeddingsPath = "/v1/embeddings";

  explicit FakeVoyage(std::string api_key = "pa-voyage-test-0123456789");
  ~FakeVoyage() override { stop(); }

  const std::string& api_key() const { return api_key_; }
  void set_dimension(std::size_t dimension);

 private:
  void serve(const httplib::Request& request, httplib::Response& response) override;

  std::string api_key_;
  std::mutex mutex_;
  std::size_t dimension_ = 8;
};

}  // namespace tavrin::testing
