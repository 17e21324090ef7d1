// What the application knows about each provider's models without asking the provider:
// the default model names and the vector length of an embedding model. The providers and
// the vector store both use these, so a collection is always created with the length the
// provider's vectors have. Pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "ai/provider.h"

namespace tavrin::ai {

// "text-embedding-3-small", "voyage-3-lite", "text-embedding-004" or "nomic-embed-text".
std::string_view default_embedding_model(ProviderType type);

// "gpt-5-mini", "claude-haiku-4-5-20251001", "gemini-2.5-flash" or "llama3.2".
std::string_view default_chat_model(ProviderType type);

// The vector length of `model` as `type` embeds it. Names are compared whole and with
// case; an unknown name gets the provider's usual length. Ollama names may carry a
// ":tag" suffix ("all-minilm:latest"), which is ignored.
std::size_t embedding_dimension_for(ProviderType type, std::string_view model);

}  // namespace tavrin::ai
