#include "prompts/anchor_discovery.h"

#include <array>

#include "utils/unicode.h"

namespace tavrin::prompts {

std::string AnchorDiscoveryPrompt::build(std::string_view source, std::string_view title, std::string_view summary) {
  // Filled in one pass over the template, so that a "{}" in a filled-in text is never
  // taken for a gap.
  const std::array<std::string_view, 3> fills = {utils::first_code_points(source, kAnchorSourceChars), title,
                                                 utils::first_code_points(summary, kAnchorSummaryChars)};
  std::string prompt;
  prompt.reserve(ANCHOR_DISCOVERY_PROMPT.size() + fills[0].size() + fills[1].size() + fills[2].size());
  std::string_view rest = ANCHOR_DISCOVERY_PROMPT;
  for (std::string_view fill : fills) {
    auto gap = rest.find("{}");
    prompt.append(rest.substr(0, gap)).append(fill);
    rest.remove_prefix(gap + 2);
  }
  prompt.append(rest);
  return prompt;
}

}  // namespace tavrin::prompts
