/*
 * Tests where an anchor phrase sits in Markdown: anywhere in it, ignoring case, or on a heading
 * line. Heading lines are found by scanning for lines that start with "#" or are written in
 * capitals.
 */
#include "analyzer/anchor_checks.h"

#include <string>

#include "utils/lines.h"
#include "utils/text.h"
#include "utils/unicode.h"

namespace tavrin::analyzer {

bool anchor_occurs_in(std::string_view content, std::string_view anchor) {
  return utils::find_case_insensitive(content, anchor).has_value();
}

bool is_anchor_in_heading(std::string_view content, std::string_view anchor) {
  std::string lower_anchor = utils::to_lower(anchor);
  for (std::string_view line : utils::split_lines(content)) {
    std::string_view trimmed = utils::trim_white_space(line);
    if (trimmed.empty()) continue;
    if (trimmed.front() == '#') {
      // A "#" line is decided here and never reaches the upper-case rule.
      if (utils::to_lower(trimmed).find(lower_anchor) != std::string::npos) return true;
      continue;
    }
    // A line such as "----" has no letters and is at least 4 bytes, so it would pass the
    // upper-case rule; it is skipped first.
    if (trimmed.find_first_not_of("-=") == std::string_view::npos) continue;
    if (trimmed.size() >= 4 && utils::every_letter_uppercase(trimmed) &&
        utils::to_lower(trimmed).find(lower_anchor) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace tavrin::analyzer
