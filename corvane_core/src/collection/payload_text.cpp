#include <utility>
#include <vector>

#include "corvane_core/collection/core.h"

namespace corvane_core {

std::string Collection::extract_text_from_payload(const nlohmann::json& payload) {
  std::string text;
  bool first = true;
  // Depth first with an explicit stack, so a deeply nested payload cannot exhaust the
  // call stack. Children are pushed in reverse to come off in order.
  std::vector<const nlohmann::json*> pending{&payload};
  while (!pending.empty()) {
    const nlohmann::json* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      if (!std::exchange(first, false)) text += ' ';
      text += value->get_ref<const std::string&>();
    } else if (value->is_array()) {
      for (auto it = value->rbegin(); it != value->rend(); ++it) pending.push_back(&*it);
    } else if (value->is_object()) {
      // nlohmann::json keeps object keys sorted.
      for (auto it = value->rbegin(); it != value->rend(); ++it) pending.push_back(&*it);
    }
  }
  return text;
}

}  // namespace corvane_core
