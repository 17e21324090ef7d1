/*
 * Fixed tables per provider: the default model names, and vector lengths chosen by exact name
 * comparison, with a per-provider default for unknown names.
 */
#include "ai/models.h"

namespace tavrin::ai {

std::string_view default_embedding_model(ProviderType type) {
  switch (type) {
    case ProviderType::OpenAI: return "text-embedding-3-small";
    case ProviderType::Anthropic: return "voyage-3-lite";
    case ProviderType::Gemini: return "text-embedding-004";
    case ProviderType::Ollama: return "nomic-embed-text";
  }
  // Reached only for a value outside the named enumerators; the answer is then the empty name.
  return "";
}

std::string_view default_chat_model(ProviderType type) {
  switch (type) {
    case ProviderType::OpenAI: return "gpt-5-mini";
    case ProviderType::Anthropic: return "claude-haiku-4-5-20251001";
    case ProviderType::Gemini: return "gemini-2.5-flash";
    case ProviderType::Ollama: return "llama3.2";
  }
  return "";
}

std::size_t embedding_dimension_for(ProviderType type, std::string_view model) {
  switch (type) {
    case ProviderType::OpenAI:
      // "text-embedding-3-large" gives 3072; "text-embedding-3-small" and any unknown name give
      // 1536.
      return model == "text-embedding-3-large" ? 3072 : 1536;
    case ProviderType::Anthropic:
      return (model == "voyage-3" || model == "voyage-3-large" || model == "voyage-code-3") ? 1024 : 512;
    case ProviderType::Gemini:
      return 768;
    case ProviderType::Ollama: {
      // Ollama lists its models as "name:tag"; the tag does not change the vector length.
      model = model.substr(0, model.find(':'));
      // "all-minilm:latest" is cut to "all-minilm" and gives 384. "nomic-embed-text" has no colon,
      // so `find` returns npos, the whole name is kept and it gives 768.
      if (model == "all-minilm") return 384;
      if (model == "mxbai-embed-large" || model == "snowflake-arctic-embed") return 1024;
      return 768;
    }
  }
  return 0;
}

}  // namespace tavrin::ai
