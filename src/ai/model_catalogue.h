// The model catalogue: the embedding and chat models a provider offers, for the two
// model selects of the settings page. OpenAI and Gemini are asked through their
// model-listing endpoints with the user's key, Ollama through its local server;
// Anthropic's lists are fixed. Where OpenAI or Gemini cannot be asked (no key), answer
// with an error status, or leave one list empty, built-in lists stand in.
//
// Each function sends at most one GET and keeps nothing between calls; safe from any
// thread. No error text holds the API key (Gemini's travels in the query string).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/factory.h"
#include "error.h"
#include "http/client.h"
#include "json/json.h"

namespace tavrin::ai {

struct ModelsResponse {
  std::vector<std::string> embedding_models;
  std::vector<std::string> chat_models;

  bool operator==(const ModelsResponse&) const = default;
};
// {"embedding_models": [...], "chat_models": [...]} in this order.
json::OrderedJson to_json(const ModelsResponse& models);

// A listing that accepts the connection and never answers must not hold the settings
// page forever.
inline constexpr std::chrono::milliseconds kModelListTimeout = std::chrono::seconds(30);

// The built-in lists of "openai" and "gemini" (the word compared exactly); empty lists
// for any other word.
ModelsResponse fallback_models(std::string_view provider);

// Anthropic's fixed lists: Voyage AI embedding models and Claude chat models.
ModelsResponse anthropic_models();

// The fresh client a listing uses: default settings bounded by `timeout`.
http::Client model_list_client(std::chrono::milliseconds timeout = kModelListTimeout);

// GET "{base}/v1/models" with the key as a bearer token. Ids containing "embedding" are
// embedding models; ids starting "gpt-" or "o1" without "instruct" or "vision" are chat
// models; each list sorted by bytes without duplicates. The fallback lists when there is
// no key (no request), the status is not 2xx, or either list comes out empty. Errors:
// "Failed to fetch models: {}", "Failed to parse response: {}", "Invalid response format".
Result<ModelsResponse> fetch_openai_models(const http::Client& client, const std::optional<std::string>& key,
                                           std::string_view base_url = OpenAIProvider::kDefaultBaseUrl);

// GET "{base}/v1beta/models?key={key}". A model's name (without its leading "models/")
// goes to the embedding list when its supportedGenerationMethods hold "embedContent", to
// the chat list when they hold "generateContent"; each list sorted by bytes, duplicates
// kept. Fallbacks and errors as for OpenAI, none of them holding the key.
Result<ModelsResponse> fetch_gemini_models(const http::Client& client, const std::optional<std::string>& key,
                                           std::string_view base_url = GeminiProvider::kDefaultBaseUrl);

// GET "{base}/api/tags" of the local server. The chat list is every model name, sorted
// by bytes (duplicates kept); the embedding list those holding "embed", "nomic" or
// "minilm", or "nomic-embed-text", "all-minilm" when none does. Errors: "Failed to
// connect to Ollama: {}. Is Ollama running?", "Ollama not responding. Make sure it's
// running.", "Failed to parse response: {}", "Invalid response format".
Result<ModelsResponse> fetch_ollama_models(const http::Client& client,
                                           std::string_view base_url = OllamaProvider::kDefaultBaseUrl);

}  // namespace tavrin::ai
