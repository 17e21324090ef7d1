/*
 * Maps provider kinds to and from their lower-case words and display names, and gives `AIProvider`
 * its default methods. Each default is built on a pure-virtual call: `embed_single` wraps one text
 * into `embed`, and `chat` wraps `complete`'s text as present and whole. `reply_text` goes the
 * other way, turning a `ChatReply` back into `complete`'s plain text.
 */
#include "ai/provider.h"

#include <fmt/format.h>

#include "utils/ascii.h"

namespace tavrin::ai {

Result<ProviderType> ProviderType::from_str(std::string_view text) {
  std::string lower = utils::ascii_lowercase(text);
  // The whole text is lowered once and compared with each word in turn. So "OpenAI" matches, but "
  // openai" does not, since nothing is trimmed.
  for (ProviderType type : {OpenAI, Anthropic, Gemini, Ollama}) {
    if (lower == type.word()) return type;
  }
  return tl::unexpected(fmt::format("Unknown provider: {}", text));
}

std::string_view ProviderType::display_name() const {
  switch (value_) {
    case OpenAI: return "OpenAI";
    case Anthropic: return "Anthropic";
    case Gemini: return "Gemini";
    case Ollama: return "Ollama";
  }
  return "OpenAI";
}

std::string_view ProviderType::word() const {
  switch (value_) {
    case OpenAI: return "openai";
    case Anthropic: return "anthropic";
    case Gemini: return "gemini";
    case Ollama: return "ollama";
  }
  return "openai";
}

Result<Embedding> AIProvider::embed_single(std::string text, const utils::CallLimits& limits) const {
  std::vector<std::string> texts;
  texts.push_back(std::move(text));
  auto batch = embed(std::move(texts), limits);
  if (!batch) return tl::unexpected(std::move(batch.error()));
  // An empty batch and an empty first entry give the same error; any further entries of the batch
  // are ignored.
  if (batch->empty() || !batch->front()) return tl::unexpected(std::string("No embedding returned"));
  return std::move(*batch->front());
}

Result<ChatReply> AIProvider::chat(std::string_view prompt, const utils::CallLimits& limits) const {
  auto text = complete(prompt, limits);
  if (!text) return tl::unexpected(std::move(text.error()));
  return ChatReply{std::move(*text), false};
}

Result<std::string> reply_text(Result<ChatReply> reply) {
  if (!reply) return tl::unexpected(std::move(reply.error()));
  return std::move(reply->text).value_or(std::string());
}

Result<void> AIProvider::check_availability(const utils::CallLimits&) const { return {}; }

}  // namespace tavrin::ai
