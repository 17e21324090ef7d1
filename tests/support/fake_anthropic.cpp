#include "support/fake_anthropic.h"

#include "support/fake_vectors.h"

namespace tavrin::testing {

namespace {

using json::Json;

Json anthropic_error(std::string_view type, std::string_view message) {
  return Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
}

}  // namespace

FakeAnthropic::FakeAnthropic(std::string api_key)
    : FakeService(R"({"id": "msg_1", "content": [{"type": "te)"), api_key_(std::move(api_key)) {
  start();
}

void FakeAnthropic::set_reply(std::string text) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(text);
}

void FakeAnthropic::serve(const httplib::Request& request, httplib::Response& response) {
  if (request.get_header_value("x-api-key") != api_key_) {
    send_json(response, 401, anthropic_error("authentication_error", "invalid x-api-key"));
    return;
  }
  if (request.get_header_value("anthropic-version").empty()) {
    send_json(response, 400, anthropic_error("invalid_request_error", "anthropic-version: header is required"));
    return;
  }
  auto body = json::parse(request.body);
  if (request.method != "POST" || request.path != kMessagesPath || !body || !body->is_object()) {
    send_json(response, 404, anthropic_error("not_found_error", "Not found"));
    return;
  }
  std::lock_guard lock(mutex_);
  send_json(response, 200,
            Json{{"id", "msg_1"},
                 {"type", "message"},
                 {"role", "assistant"},
                 {"model", (*body)["model"]},
                 {"content", Json::array({{{"type", "text"}, {"text", reply_}}})},
                 {"stop_reason", "end_turn"}});
}

FakeVoyage::FakeVoyage(std::string api_key)
    : FakeService(R"({"object": "list", "data": [{"embedd)"), api_key_(std::move(api_key)) {
  start();
}

void FakeVoyage::set_dimension(std::size_t dimension) {
  std::lock_guard lock(mutex_);
  dimension_ = dimension;
}

void FakeVoyage::serve(const httplib::Request& request, httplib::Response& response) {
  if (request.get_header_value("Authorization") != "Bearer " + api_key_) {
    send_json(response, 401, Json{{"detail", "Provided API key is invalid."}});
    return;
  }
  auto body = json::parse(request.body);
  if (request.method != "POST" || request.path != kEmbeddingsPath || !body || !(*body)["input"].is_array()) {
    send_json(response, 400, Json{{"detail", "Invalid request."}});
    return;
  }
  std::lock_guard lock(mutex_);
  Json data = Json::array();
  std::size_t index = 0;
  for (const auto& text : (*body)["input"]) {
    data.push_back({{"object", "embedding"},
                    {"embedding", embedding_json(fake_embedding(text.get<std::string>(), dimension_))},
                    {"index", index++}});
  }
  send_json(response, 200,
            Json{{"object", "list"}, {"data", std::move(data)}, {"model", (*body)["model"]},
                 {"usage", {{"total_tokens", 4}}}});
}

}  // namespace tavrin::testing
