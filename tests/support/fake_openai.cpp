/*
 * Serves the OpenAI embeddings, chat and models routes. `serve` checks the bearer key and
 * dispatches by method and path to one helper per route. The helpers read the settings under the
 * same mutex the setters take. Embedding answers can be reordered, left without some vectors, or
 * refused whole. Chat requests for reasoning models are refused when they carry parameters those
 * models reject. The chat helper copies its settings out of the lock before calling the answer
 * function, so a slow answer does not hold up other requests.
 */
#include "support/fake_openai.h"

#include <algorithm>

#include "json/json.h"
#include "support/fake_vectors.h"

namespace tavrin::testing {

namespace {

using json::Json;

// Matches by prefix: "o1-mini" and "gpt-5-nano" count as reasoning models, "gpt-4o" does not.
bool is_reasoning_model(const std::string& model) {
  for (std::string_view prefix : {"gpt-5", "o1", "o3", "o4"}) {
    if (std::string_view(model).starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

// "param" is always null, and an empty `code` is sent as an empty string, not null.
std::string openai_error_body(std::string_view message, std::string_view type, std::string_view code) {
  Json body{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}};
  return json::dump(body);
}

FakeOpenAI::FakeOpenAI(std::string api_key, Connections connections)
    : FakeService(R"({"object": "list", "data": [{"embedd)", connections), api_key_(std::move(api_key)) {
  start();
}

void FakeOpenAI::set_dimension(std::size_t dimension) {
  std::lock_guard lock(mutex_);
  dimension_ = dimension;
}

void FakeOpenAI::reverse_items(bool reverse) {
  std::lock_guard lock(mutex_);
  reverse_ = reverse;
}

void FakeOpenAI::omit_embedding_at(std::size_t position) {
  std::lock_guard lock(mutex_);
  omitted_.insert(position);
}

void FakeOpenAI::refuse_inputs_containing(std::string needle) {
  std::lock_guard lock(mutex_);
  refused_needle_ = std::move(needle);
}

void FakeOpenAI::set_chat_reply(std::string content) {
  std::lock_guard lock(mutex_);
  chat_reply_ = std::move(content);
}

void FakeOpenAI::set_chat_answer(std::function<std::string(std::string_view prompt)> answer) {
  std::lock_guard lock(mutex_);
  chat_answer_ = std::move(answer);
}

void FakeOpenAI::set_embedder(
    std::function<std::vector<float>(std::string_view text, std::size_t dimension)> embedder) {
  std::lock_guard lock(mutex_);
  embedder_ = std::move(embedder);
}

void FakeOpenAI::set_models(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  models_ = std::move(ids);
}

void FakeOpenAI::serve(const httplib::Request& request, httplib::Response& response) {
  // The whole header must equal "Bearer " plus the key. The check comes before routing, so even an
  // unknown path answers 401 to a wrong key.
  if (request.get_header_value("Authorization") != "Bearer " + api_key_) {
    send_json(response, 401,
              Json::parse(openai_error_body("Incorrect API key provided. You can find your API key in your account.",
                                            "invalid_request_error", "invalid_api_key")));
    return;
  }
  if (request.method == "POST" && request.path == kEmbeddingsPath) {
    serve_embeddings(request, response);
  } else if (request.method == "POST" && request.path == kChatPath) {
    serve_chat(request, response);
  } else if (request.method == "GET" && request.path == kModelsPath) {
    serve_models(response);
  } else {
    send_json(response, 404, Json::parse(openai_error_body("Unknown request URL", "invalid_request_error", "")));
  }
}

void FakeOpenAI::serve_embeddings(const httplib::Request& request, httplib::Response& response) {
  auto body = json::parse(request.body);
  if (!body || !body->is_object() || !body->contains("input") || !body->contains("model")) {
    send_json(response, 400, Json::parse(openai_error_body("Invalid request body", "invalid_request_error", "")));
    return;
  }
  std::vector<std::string> texts;
  const Json& input = (*body)["input"];
  // A single string is treated as a one-text batch, so positions for omission count from 0 either
  // way.
  if (input.is_string()) {
    texts.push_back(input.get<std::string>());
  } else {
    for (const auto& text : input) texts.push_back(text.get<std::string>());
  }

  // Parsing and extracting the texts happen before the lock. Everything after this reads one
  // consistent snapshot of the settings.
  std::lock_guard lock(mutex_);
  for (const auto& text : texts) {
    // An empty needle disables refusal. One matching text refuses the whole batch with 400, before
    // any vector is computed.
    if (refused_needle_.empty() || text.find(refused_needle_) == std::string::npos) continue;
    send_json(response, 400,
              Json::parse(openai_error_body("This model's maximum context length is 8192 tokens, however you "
                                            "requested 9001 tokens. Please reduce your prompt.",
                                            "invalid_request_error", "")));
    return;
  }
  Json data = Json::array();
  // "index" is the text's position in the request, fixed before any reordering. `omitted_` only
  // grows, so an omitted position stays omitted for every later request.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Json item{{"object", "embedding"}, {"index", i}};
    if (!omitted_.contains(i)) {
      item["embedding"] =
          embedding_json(embedder_ ? embedder_(texts[i], dimension_) : fake_embedding(texts[i], dimension_));
    }
    data.push_back(std::move(item));
  }
  // Reversing happens after the indexes are set. With three texts the items come back as indexes
  // 2, 1, 0, and with `omit_embedding_at(1)` the middle item still lacks "embedding".
  if (reverse_) std::reverse(data.begin(), data.end());
  // Token usage is a fixed 8 whatever the input.
  send_json(response, 200,
            Json{{"object", "list"}, {"data", std::move(data)}, {"model", (*body)["model"]},
                 {"usage", {{"prompt_tokens", 8}, {"total_tokens", 8}}}});
}

void FakeOpenAI::serve_chat(const httplib::Request& request, httplib::Response& response) {
  auto body = json::parse(request.body);
  if (!body || !body->is_object() || !(*body)["model"].is_string()) {
    send_json(response, 400, Json::parse(openai_error_body("Invalid request body", "invalid_request_error", "")));
    return;
  }
  std::string model = (*body)["model"].get<std::string>();
  // "max_tokens" is checked before "temperature", so a request carrying both gets the max_tokens
  // error. Non-reasoning models accept both.
  if (is_reasoning_model(model) && body->contains("max_tokens")) {
    send_json(response, 400,
              Json::parse(openai_error_body("Unsupported parameter: 'max_tokens' is not supported with this model. "
                                            "Use 'max_completion_tokens' instead.",
                                            "invalid_request_error", "unsupported_parameter")));
    return;
  }
  // Any "temperature" member is refused, whatever its value.
  if (is_reasoning_model(model) && body->contains("temperature")) {
    send_json(response, 400,
              Json::parse(openai_error_body("Unsupported value: 'temperature' does not support 0.3 with this model. "
                                            "Only the default (1) value is supported.",
                                            "invalid_request_error", "unsupported_value")));
    return;
  }
  std::string prompt;
  // The prompt is the last message's content when it is a string; otherwise the answer function
  // receives an empty string.
  if (const auto& messages = (*body)["messages"]; messages.is_array() && !messages.empty() &&
                                                   messages.back()["content"].is_string()) {
    prompt = messages.back()["content"].get<std::string>();
  }
  std::function<std::string(std::string_view)> answer;
  std::string reply;
  {
    std::lock_guard lock(mutex_);
    // Copying under the lock means a setter running at the same time cannot replace the function
    // while it is being called.
    answer = chat_answer_;
    reply = chat_reply_;
  }
  // Outside the lock: an answer may wait for other requests to arrive.
  if (answer) reply = answer(prompt);
  Json choice{{"index", 0},
              {"message", {{"role", "assistant"}, {"content", reply}}},
              {"finish_reason", "stop"}};
  send_json(response, 200, Json{{"id", "chatcmpl-1"}, {"object", "chat.completion"}, {"model", model},
                                {"choices", Json::array({choice})}});
}

void FakeOpenAI::serve_models(httplib::Response& response) {
  std::lock_guard lock(mutex_);
  Json data = Json::array();
  for (const auto& id : models_) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "system"}});
  send_json(response, 200, Json{{"object", "list"}, {"data", std::move(data)}});
}

}  // namespace tavrin::testing
