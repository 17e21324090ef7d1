/*
 * Walks the text from one "\n" to the next, taking each line as a view without copying, and keeps
 * any last piece that has no "\n".
 */
#include "utils/lines.h"

namespace tavrin::utils {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t line_end = end;
    // The check "line_end > start" stops a blank line from looking back past its own start, as in
    // "\n" at offset 0.
    if (line_end > start && text[line_end - 1] == '\r') --line_end;
    lines.push_back(text.substr(start, line_end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tavrin::utils
