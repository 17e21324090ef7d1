#include "support/cleaning_request.h"

namespace tavrin::testing {

std::string cleaning_input(std::string_view prompt) {
  constexpr std::string_view kOpen = "INPUT MARKDOWN:\n\n";
  constexpr std::string_view kClose = "\n\n---\n\nCLEANED MARKDOWN:";
  auto begin = prompt.find(kOpen);
  if (begin == std::string_view::npos || !prompt.ends_with(kClose)) return "unexpected request";
  begin += kOpen.size();
  return std::string(prompt.substr(begin, prompt.size() - kClose.size() - begin));
}

}  // namespace tavrin::testing
