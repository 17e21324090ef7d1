// `AIProvider` is the one interface through which the application asks an AI service for
// chat replies and embedding vectors; `ProviderType` names the four services.
//
// A provider is built for one operation (a job, a command) and is immutable afterwards:
// it may be shared by any number of threads at once. Every call blocks its thread until
// the service answered, the call's `CallLimits` stopped it, or the provider's own
// 120-second request time-out passed. Failures are error texts that never contain an API
// key; a status failure names the provider, the status with its reason phrase and the
// reply body: "OpenAI API error (429 Too Many Requests): {body}".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "utils/call_limits.h"

namespace tavrin::ai {

// The provider kind. Behaves like an enum (`ProviderType::Gemini`, usable in a switch).
class ProviderType {
 public:
  enum Value { OpenAI, Anthropic, Gemini, Ollama };

  constexpr ProviderType(Value value) : value_(value) {}  // NOLINT: implicit like the enum
  constexpr operator Value() const { return value_; }     // NOLINT

  // Parses a provider word in any letter case ("openai", "OpenAI"); nothing is trimmed.
  // Anything else fails with "Unknown provider: {}" and the text as given.
  static Result<ProviderType> from_str(std::string_view text);

  // "OpenAI", "Anthropic", "Gemini" or "Ollama": the name in log lines.
  std::string_view display_name() const;

  // "openai", "anthropic", "gemini" or "ollama": the stored setting and the first part
  // of the secret names.
  std::string_view word() const;

 private:
  Value value_;
};

using Embedding = std::vector<float>;

// The vectors of one `embed` call, one entry per item of the provider's reply, in the
// order of the texts. An entry is empty where the reply carried no embedding for that
// text: the caller must fail that text, never store an empty vector.
using EmbeddingBatch = std::vector<std::optional<Embedding>>;

// One chat reply as the service sent it: its text when the reply carried the expected
// text field (none for a refusal, a blocked prompt, or a model that spent its whole
// budget on reasoning), and whether the service stopped the answer at its output limit.
struct ChatReply {
  std::optional<std::string> text;
  bool truncated = false;

  bool operator==(const ChatReply&) const = default;
};

// The text of a reply as `complete` gives it: the empty text when the field was missing.
Result<std::string> reply_text(Result<ChatReply> reply);

class AIProvider {
 public:
  virtual ~AIProvider() = default;

  // The embeddings of `texts`. An empty list gives an empty batch without any request.
  // How many entries come back is the provider's (one per text for Gemini and Ollama,
  // one per reply item for OpenAI and Voyage AI); the caller compares the count.
  virtual Result<EmbeddingBatch> embed(std::vector<std::string> texts, const utils::CallLimits& limits = {}) const = 0;

  // The embedding of one text: the first entry of `embed({text})`; "No embedding
  // returned" when there is none.
  virtual Result<Embedding> embed_single(std::string text, const utils::CallLimits& limits = {}) const;

  // The reply to `prompt` sent as the only message of one chat request. A reply without
  // the expected text field gives the empty text.
  virtual Result<std::string> complete(std::string_view prompt, const utils::CallLimits& limits = {}) const = 0;

  // The same request as `complete`, with what `complete` leaves out: whether the reply
  // carried its text field and whether the service cut the answer off at its output limit
  // (each service's own signal). By default `complete`'s text, present and whole.
  virtual Result<ChatReply> chat(std::string_view prompt, const utils::CallLimits& limits = {}) const;

  // "OpenAI", "Anthropic", "Gemini" or "Ollama".
  virtual std::string_view name() const = 0;

  // The vector length of the configured embedding model, from its name alone.
  virtual std::size_t embedding_dimension() const = 0;

  // The configured embedding model's name; by default the provider's name.
  virtual std::string_view embedding_model() const { return name(); }

  // Whether the service can be used. By default succeeds without a request.
  virtual Result<void> check_availability(const utils::CallLimits& limits = {}) const;
};

}  // namespace tavrin::ai
