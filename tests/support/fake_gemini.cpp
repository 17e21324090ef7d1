/*
 * Serves the Gemini endpoints through FakeService's `serve` hook. Each request is checked for the
 * key first. The model listing is answered next; otherwise the body is parsed and a regex splits
 * the path into model id and action. The dimension, reply and model list are shared with the
 * setters under one mutex.
 */
#include "support/fake_gemini.h"

#include <regex>

#include "support/fake_vectors.h"

namespace tavrin::testing {

namespace {

using json::Json;

// Group 1 is the model id, which is never checked, so any name without a slash is accepted; group
// 2 picks embedding or generation. `regex_match` requires the whole path to match.
const std::regex kModelPath(R"(/v1beta/models/([^/]+):(embedContent|generateContent))");

Json gemini_error(int code, std::string_view message, std::string_view status) {
  return Json{{"error", {{"code", code}, {"message", message}, {"status", status}}}};
}

}  // namespace

FakeGemini::FakeGemini(std::string api_key)
    : FakeService(R"({"embedding": {"values": [0.1, )"), api_key_(std::move(api_key)) {
  start();
}

void FakeGemini::set_dimension(std::size_t dimension) {
  std::lock_guard lock(mutex_);
  dimension_ = dimension;
}

void FakeGemini::set_reply(std::string text) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(text);
}

void FakeGemini::set_models(std::vector<FakeGeminiModel> models) {
  std::lock_guard lock(mutex_);
  models_ = std::move(models);
}

void FakeGemini::serve(const httplib::Request& request, httplib::Response& response) {
  // The key check precedes every route, including the listing, and a wrong or missing key gets 400
  // rather than 401.
  if (request.get_param_value("key") != api_key_) {
    send_json(response, 400,
              gemini_error(400, "API key not valid. Please pass a valid API key.", "INVALID_ARGUMENT"));
    return;
  }
  if (request.method == "GET" && request.path == kModelsPath) {
    std::lock_guard lock(mutex_);
    Json models = Json::array();
    for (const auto& model : models_) {
      models.push_back({{"name", model.name}, {"version", "001"}, {"supportedGenerationMethods", model.methods}});
    }
    send_json(response, 200, Json{{"models", std::move(models)}});
    return;
  }
  std::smatch match;
  auto body = json::parse(request.body);
  // A POST to an unknown path, any non-POST other than the listing, and an unparseable body all
  // get the same 404.
  if (request.method != "POST" || !std::regex_match(request.path, match, kModelPath) || !body) {
    send_json(response, 404, gemini_error(404, "Not found", "NOT_FOUND"));
    return;
  }
  std::lock_guard lock(mutex_);
  if (match[2] == "embedContent") {
    Json::json_pointer text_at("/content/parts/0/text");
    if (!body->contains(text_at) || !body->at(text_at).is_string()) {
      send_json(response, 400, gemini_error(400, "Invalid content", "INVALID_ARGUMENT"));
      return;
    }
    auto vector = fake_embedding(body->at(text_at).get<std::string>(), dimension_);
    send_json(response, 200, Json{{"embedding", {{"values", embedding_json(vector)}}}});
    return;
  }
  // Generation ignores the body beyond parsing it and always returns `reply_` as a single
  // candidate.
  Json candidate{{"content", {{"parts", Json::array({{{"text", reply_}}})}, {"role", "model"}}},
                 {"finishReason", "STOP"}};
  send_json(response, 200, Json{{"candidates", Json::array({candidate})}});
}

}  // namespace tavrin::testing
