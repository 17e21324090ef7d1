/*
 * Lists the models a provider offers, for the settings page. Each fetch builds one GET and sends
 * it through `send_listing`, which turns only a failed exchange into redacted error text. It then
 * pulls the listing array out with `listed_items` and sorts the names into embedding and chat
 * lists. OpenAI and Gemini pass their result through `or_fallback`, so a half-empty result is
 * never shown; Ollama fills in default embedding names instead.
 */
#include "ai/model_catalogue.h"

#include <algorithm>

#include <fmt/format.h>

#include "ai/provider_http.h"
#include "http/redact.h"

namespace tavrin::ai {

namespace {

using json::Json;

// Copies the literal views into owned strings for the fixed lists.
std::vector<std::string> names(std::initializer_list<std::string_view> list) {
  return {list.begin(), list.end()};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// `std::sort` on `std::string` compares byte by byte, so "gpt-4.1" comes before "gpt-4o" and upper
// case comes before lower case.
void sort_by_bytes(std::vector<std::string>& list) { std::sort(list.begin(), list.end()); }

// What one listing request came back with: the reply, or the error text of a failed
// exchange (the request's credentials left out by the HTTP layer).
Result<http::Response> send_listing(const http::Client& client, const http::Request& request) {
  auto reply = client.send(request);
  // Only transport failures come here; a reply with any status is returned whole, and the caller
  // chooses between fallback and error.
  if (!reply) return tl::unexpected(http::redact(std::move(reply.error().message), request));
  return std::move(*reply);
}

// The array `member` of a 2xx listing body. Errors: "Failed to parse response: {}" and
// "Invalid response format".
Result<Json> listed_items(const http::Response& reply, const http::Request& request, std::string_view member) {
  auto body = json::parse(reply.text());
  if (!body) return tl::unexpected(http::redact(fmt::format("Failed to parse response: {}", body.error()), request));
  // A body that is valid JSON but not an object, such as an array, gets the end iterator and so
  // "Invalid response format", as does a missing or non-array member.
  auto items = body->is_object() ? body->find(member) : body->end();
  if (items == body->end() || !items->is_array()) return tl::unexpected(std::string("Invalid response format"));
  return std::move(*items);
}

std::string string_member(const Json& item, std::string_view member) {
  auto value = item.is_object() ? item.find(member) : item.end();
  // A non-object item, a missing member and a non-string value all give the empty string; each
  // caller decides whether to keep it.
  return value != item.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// Both lists found, or the provider's fallback lists whole.
ModelsResponse or_fallback(ModelsResponse found, std::string_view provider) {
  // Either list empty replaces both. A listing with embedding models but no chat models shows the
  // whole fallback pair, not a mix.
  if (found.embedding_models.empty() || found.chat_models.empty()) return fallback_models(provider);
  return found;
}

}  // namespace

json::OrderedJson to_json(const ModelsResponse& models) {
  return {{"embedding_models", models.embedding_models}, {"chat_models", models.chat_models}};
}

ModelsResponse fallback_models(std::string_view provider) {
  // The words are compared exactly in lower case, so "OpenAI" gets the empty lists.
  if (provider == "openai") {
    return {names({"text-embedding-3-small", "text-embedding-3-large"}),
            names({"gpt-5-mini", "gpt-4.1-mini", "gpt-4.1", "gpt-4o-mini"})};
  }
  if (provider == "gemini") {
    return {names({"text-embedding-004"}), names({"gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.0-flash"})};
  }
  return {};
}

ModelsResponse anthropic_models() {
  return {names({"voyage-3-lite", "voyage-3", "voyage-code-3"}),
          names({"claude-haiku-4-5-20251001", "claude-sonnet-4-20250514", "claude-sonnet-4-6"})};
}

// Only the timeout differs from the default options.
http::Client model_list_client(std::chrono::milliseconds timeout) {
  http::ClientOptions options;
  options.timeout = timeout;
  return http::Client(std::move(options));
}

Result<ModelsResponse> fetch_openai_models(const http::Client& client, const std::optional<std::string>& key,
                                           std::string_view base_url) {
  // No key, or an empty one, returns the fallback lists without sending anything.
  if (!key || key->empty()) return fallback_models("openai");
  auto request = http::Request::get(fmt::format("{}/v1/models", base_url));
  request.header("Authorization", "Bearer " + *key);
  // Listed as a secret so that error text passed through `redact` does not carry the key.
  request.secrets.push_back(*key);

  auto reply = send_listing(client, request);
  // A transport failure is an error, not a fallback, unlike a non-2xx status.
  if (!reply) return tl::unexpected(fmt::format("Failed to fetch models: {}", reply.error()));
  // A refused key or an outage still leaves the user something to choose from.
  if (!reply->is_success()) return fallback_models("openai");
  auto items = listed_items(*reply, request, "data");
  if (!items) return tl::unexpected(std::move(items.error()));

  ModelsResponse found;
  for (const auto& item : *items) {
    std::string id = string_member(item, "id");
    // The embedding test comes first, so an id matching both goes only to the embedding list.
    // "text-embedding-3-large" is an embedding model; "gpt-4o-mini" and "o1-mini" are chat models;
    // "gpt-4-vision-preview", "gpt-3.5-turbo-instruct" and "dall-e-3" are dropped.
    if (contains(id, "embedding")) {
      found.embedding_models.push_back(std::move(id));
    } else if ((id.starts_with("gpt-") || id.starts_with("o1")) && !contains(id, "instruct") &&
               !contains(id, "vision")) {
      found.chat_models.push_back(std::move(id));
    }
  }
  // `std::unique` removes only adjacent repeats, so each list must be sorted first.
  for (auto* list : {&found.embedding_models, &found.chat_models}) {
    sort_by_bytes(*list);
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return or_fallback(std::move(found), "openai");
}

Result<ModelsResponse> fetch_gemini_models(const http::Client& client, const std::optional<std::string>& key,
                                           std::string_view base_url) {
  // As for OpenAI, no key means the fallback lists and no request.
  if (!key || key->empty()) return fallback_models("gemini");
  // Encoded, the key stays one query value whatever it holds.
  auto request = http::Request::get(fmt::format("{}/v1beta/models?key={}", base_url, detail::url_component(*key)));
  // The whole address first: it holds the key.
  request.secrets = {request.url, *key, detail::url_component(*key)};

  auto reply = send_listing(client, request);
  if (!reply) return tl::unexpected(fmt::format("Failed to fetch models: {}", reply.error()));
  if (!reply->is_success()) return fallback_models("gemini");
  auto items = listed_items(*reply, request, "models");
  if (!items) return tl::unexpected(std::move(items.error()));

  ModelsResponse found;
  for (const auto& item : *items) {
    auto methods = item.is_object() ? item.find("supportedGenerationMethods") : item.end();
    // Items without a supportedGenerationMethods array are skipped entirely.
    if (methods == item.end() || !methods->is_array()) continue;
    std::string name = string_member(item, "name");
    // "models/text-embedding-004" becomes "text-embedding-004"; a name without the prefix is kept
    // as it is.
    if (name.starts_with("models/")) name.erase(0, std::string_view("models/").size());
    auto supports = [&](std::string_view method) {
      return std::any_of(methods->begin(), methods->end(),
                         [&](const Json& m) { return m.is_string() && m.get<std::string>() == method; });
    };
    // The two tests are independent, so a model that supports both methods appears in both lists.
    if (supports("embedContent")) found.embedding_models.push_back(name);
    if (supports("generateContent")) found.chat_models.push_back(name);
  }
  sort_by_bytes(found.embedding_models);
  sort_by_bytes(found.chat_models);
  return or_fallback(std::move(found), "gemini");
}

Result<ModelsResponse> fetch_ollama_models(const http::Client& client, std::string_view base_url) {
  auto request = http::Request::get(fmt::format("{}/api/tags", base_url));
  auto reply = send_listing(client, request);
  // Ollama has no fallback lists: an unreachable server and a non-2xx status are both errors.
  if (!reply) return tl::unexpected(fmt::format("Failed to connect to Ollama: {}. Is Ollama running?", reply.error()));
  if (!reply->is_success()) return tl::unexpected(std::string("Ollama not responding. Make sure it's running."));
  auto items = listed_items(*reply, request, "models");
  if (!items) return tl::unexpected(std::move(items.error()));

  ModelsResponse found;
  for (const auto& item : *items) {
    auto name = item.is_object() ? item.find("name") : item.end();
    // Items without a string name are skipped.
    if (name != item.end() && name->is_string()) found.chat_models.push_back(name->get<std::string>());
  }
  // Sorted before the embedding scan, so the embedding list comes out sorted too.
  sort_by_bytes(found.chat_models);
  for (const auto& name : found.chat_models) {
    // Substring tests run on the full name with its tag, so "nomic-embed-text:latest" and
    // "all-minilm:22m" match. Matching models stay in the chat list as well.
    if (contains(name, "embed") || contains(name, "nomic") || contains(name, "minilm")) {
      found.embedding_models.push_back(name);
    }
  }
  // When no installed model matches, these default names are offered although the server did not
  // list them; an empty chat list is returned as it is.
  if (found.embedding_models.empty()) found.embedding_models = names({"nomic-embed-text", "all-minilm"});
  return found;
}

}  // namespace tavrin::ai
