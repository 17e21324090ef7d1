/*
 * Routes every chat through one stored function, answer_, after recording the prompt and limits
 * under a mutex; complete goes through chat, so its calls are recorded too. The text-answer
 * constructors, in_order and until_deadline supply an Answer that the Answer constructor wraps
 * into a ChatReply. replying takes the private ChatScript path instead, so its reply passes
 * through unchanged.
 */
#include "support/scripted_provider.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace tavrin::testing {

ScriptedProvider::ScriptedProvider(Result<std::string> reply)
    : ScriptedProvider([reply = std::move(reply)](std::string_view, const utils::CallLimits&) { return reply; }) {}

ScriptedProvider::ScriptedProvider(Answer answer)
    : answer_([answer = std::move(answer)](std::string_view prompt,
                                           const utils::CallLimits& limits) -> Result<ai::ChatReply> {
        // Errors pass through; a text becomes a ChatReply whose second member is false.
        auto text = answer(prompt, limits);
        if (!text) return tl::unexpected(std::move(text.error()));
        return ai::ChatReply{std::move(*text), false};
      }) {}

ScriptedProvider ScriptedProvider::replying(ai::ChatReply reply) {
  return ScriptedProvider(ChatScript{[reply = std::move(reply)](std::string_view, const utils::CallLimits&) {
    return Result<ai::ChatReply>(reply);
  }});
}

ScriptedProvider ScriptedProvider::in_order(std::vector<Result<std::string>> script) {
  struct State {
    std::mutex mutex;
    std::vector<Result<std::string>> script;
    std::size_t next = 0;
  };
  // The shared state lets copies of the answer function share one position, and its mutex keeps
  // concurrent chats from taking the same entry.
  auto state = std::make_shared<State>();
  state->script = std::move(script);
  return ScriptedProvider([state](std::string_view, const utils::CallLimits&) -> Result<std::string> {
    std::lock_guard lock(state->mutex);
    if (state->script.empty()) return std::string();
    // For a script of three entries, successive calls get entries 0, 1, 2, 2, 2 and so on; an
    // empty script answers with an empty string.
    auto at = std::min(state->next++, state->script.size() - 1);
    return state->script[at];
  });
}

ScriptedProvider ScriptedProvider::until_deadline() {
  return ScriptedProvider([](std::string_view, const utils::CallLimits& limits) -> Result<std::string> {
    std::this_thread::sleep_until(limits.deadline.value());
    return tl::unexpected(std::string("Operation timed out"));
  });
}

Result<ai::EmbeddingBatch> ScriptedProvider::embed(std::vector<std::string>, const utils::CallLimits&) const {
  return tl::unexpected(std::string("ScriptedProvider: embed is not scripted"));
}

Result<std::string> ScriptedProvider::complete(std::string_view prompt, const utils::CallLimits& limits) const {
  return ai::reply_text(chat(prompt, limits));
}

Result<ai::ChatReply> ScriptedProvider::chat(std::string_view prompt, const utils::CallLimits& limits) const {
  {
    std::lock_guard lock(mutex_);
    // The lock is released before answering, so a slow answer such as until_deadline does not
    // block other calls or the accessors.
    prompts_.emplace_back(prompt);
    limits_.push_back(limits);
  }
  return answer_(prompt, limits);
}

std::vector<std::string> ScriptedProvider::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

std::vector<utils::CallLimits> ScriptedProvider::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

std::size_t ScriptedProvider::calls() const {
  std::lock_guard lock(mutex_);
  return prompts_.size();
}

}  // namespace tavrin::testing
