// Splitting text into lines the way the content pipeline counts them: a line ends at
// "\n", a "\r" right before that "\n" is not part of the line, and a final "\n" starts no
// extra empty line (so "" has no lines and "a\n" has one). Pure function.
#pragma once

#include <string_view>
#include <vector>

namespace tavrin::utils {

// Views into `text`, valid while it lives.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tavrin::utils
