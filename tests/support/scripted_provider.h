// An in-process `AIProvider` for tests of code that asks for chat replies: `chat` (and
// `complete` through it) answers through a function the test chooses (a fixed reply,
// replies in order, a reply without its text or cut off, or any function of the prompt and
// its limits) and records every prompt with its limits.
// `embed` is not scripted and fails. Safe to call from several threads at once.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"

namespace tavrin::testing {

class ScriptedProvider final : public ai::AIProvider {
 public:
  using Answer = std::function<Result<std::string>(std::string_view prompt, const utils::CallLimits& limits)>;

  // Answers every prompt with `reply`.
  explicit ScriptedProvider(Result<std::string> reply = std::string());
  explicit ScriptedProvider(Answer answer);

  // Answers the n-th prompt with `script[n]`, and later prompts with its last entry.
  static ScriptedProvider in_order(std::vector<Result<std::string>> script);

  // Answers every prompt with `reply` as it is: its text may be missing or cut off.
  static ScriptedProvider replying(ai::ChatReply reply);

  // Answers nothing in time: each request runs until its deadline and then fails, as an
  // HTTP request stopped by its deadline does. Needs limits with a deadline.
  static ScriptedProvider until_deadline();

  Result<ai::EmbeddingBatch> embed(std::vector<std::string> texts,
                                   const utils::CallLimits& limits = {}) const override;
  Result<std::string> complete(std::string_view prompt, const utils::CallLimits& limits = {}) const override;
  Result<ai::ChatReply> chat(std::string_view prompt, const utils::CallLimits& limits = {}) const override;
  std::string_view name() const override { return "Scripted"; }
  std::size_t embedding_dimension() const override { return 8; }

  std::vector<std::string> prompts() const;
  std::vector<utils::CallLimits> limits() const;
  std::size_t calls() const;

 private:
  using ChatAnswer = std::function<Result<ai::ChatReply>(std::string_view prompt, const utils::CallLimits& limits)>;
  struct ChatScript {
    ChatAnswer answer;
  };
  explicit ScriptedProvider(ChatScript script) : answer_(std::move(script.answer)) {}

  ChatAnswer answer_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> prompts_;
  mutable std::vector<utils::CallLimits> limits_;
};

}  // namespace tavrin::testing
