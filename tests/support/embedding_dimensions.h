// The embedding models whose vector length the application knows, per provider: one list
// for the tests of the lookup itself, of the dimension read from the settings and of the
// providers the settings build.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ai/provider.h"

namespace tavrin::testing {

struct DimensionCase {
  ai::ProviderType type;
  std::string_view model;
  std::size_t dimension;
};

inline const std::vector<DimensionCase>& dimension_cases() {
  using ai::ProviderType;
  static const std::vector<DimensionCase> cases{
      {ProviderType::OpenAI, "text-embedding-3-large", 3072},
      {ProviderType::OpenAI, "text-embedding-3-small", 1536},
      {ProviderType::OpenAI, "Text-Embedding-3-Large", 1536},
      {ProviderType::OpenAI, "", 1536},
      {ProviderType::Anthropic, "voyage-3", 1024},
      {ProviderType::Anthropic, "voyage-3-large", 1024},
      {ProviderType::Anthropic, "voyage-code-3", 1024},
      {ProviderType::Anthropic, "voyage-3-lite", 512},
      {ProviderType::Gemini, "text-embedding-004", 768},
      {ProviderType::Gemini, "anything", 768},
      {ProviderType::Ollama, "all-minilm", 384},
      {ProviderType::Ollama, "all-minilm:latest", 384},
      {ProviderType::Ollama, "all-minilm:33m", 384},
      {ProviderType::Ollama, "mxbai-embed-large", 1024},
      {ProviderType::Ollama, "mxbai-embed-large:latest", 1024},
      {ProviderType::Ollama, "snowflake-arctic-embed", 1024},
      {ProviderType::Ollama, "nomic-embed-text", 768},
      {ProviderType::Ollama, "All-MiniLM", 768},
  };
  return cases;
}

}  // namespace tavrin::testing
