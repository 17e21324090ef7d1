/*
 * Serves Ollama's tags, embed and generate routes through FakeService's `serve` hook. All of
 * `serve` runs under the mutex the setters take, so requests are answered one at a time. The
 * optional `embedder_` and `answer_` callbacks also run while it is held, so a callback must not
 * call a setter of the same object, since std::mutex is not recursive.
 */
#include "support/fake_ollama.h"

#include "support/fake_vectors.h"

namespace tavrin::testing {

using json::Json;

// The base receives an unterminated JSON text in the shape of an embed answer.
FakeOllama::FakeOllama() : FakeService(R"({"model": "nomic-embed-text", "embeddings": [[0.1, )") { start(); }

void FakeOllama::set_dimension(std::size_t dimension) {
  std::lock_guard lock(mutex_);
  dimension_ = dimension;
}

void FakeOllama::set_reply(std::string text) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(text);
}

void FakeOllama::set_answer(std::function<std::string(std::string_view prompt)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void FakeOllama::set_embedder(
    std::function<std::vector<float>(std::string_view text, std::size_t dimension)> embedder) {
  std::lock_guard lock(mutex_);
  embedder_ = std::move(embedder);
}

void FakeOllama::set_models(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  models_ = std::move(names);
}

void FakeOllama::serve(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  if (request.method == "GET" && request.path == kTagsPath) {
    Json models = Json::array();
    for (const auto& name : models_) models.push_back({{"name", name}, {"model", name}, {"size", 1}});
    send_json(response, 200, Json{{"models", std::move(models)}});
    return;
  }
  auto body = json::parse(request.body);
  // A non-POST, an unparseable or non-object body, or a non-string "model" gets 404 whatever the
  // path; only a valid body reaches the route checks.
  if (request.method != "POST" || !body || !body->is_object() || !(*body)["model"].is_string()) {
    send_json(response, 404, Json{{"error", "not found"}});
    return;
  }
  // Only a single string input is embedded; any other input falls through to the 400 below. The
  // one vector is wrapped in a one-element "embeddings" array.
  if (request.path == kEmbedPath && (*body)["input"].is_string()) {
    auto text = (*body)["input"].get<std::string>();
    auto vector = embedder_ ? embedder_(text, dimension_) : fake_embedding(text, dimension_);
    send_json(response, 200, Json{{"model", (*body)["model"]}, {"embeddings", Json::array({embedding_json(vector)})}});
  } else if (request.path == kGeneratePath && (*body)["stream"] == false) {
    const auto& prompt = (*body)["prompt"];
    // When the prompt is not a string, the fixed reply is used even if an answer function is set.
    std::string reply = answer_ && prompt.is_string() ? answer_(prompt.get<std::string>()) : reply_;
    send_json(response, 200,
              Json{{"model", (*body)["model"]}, {"response", reply}, {"done", true}, {"done_reason", "stop"}});
  } else {
    send_json(response, 400, Json{{"error", "invalid request"}});
  }
}

}  // namespace tavrin::testing
