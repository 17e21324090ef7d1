// Checks of a proposed anchor phrase against the Markdown text it was taken from: the
// model is asked for a phrase of the body text, and these tell whether it kept to that.
// Pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace tavrin::analyzer {

// Whether `anchor` occurs in `content` when both are compared in their full lower-case
// forms; an empty anchor never does.
bool anchor_occurs_in(std::string_view content, std::string_view anchor);

// Whether `anchor` (in any letter case) occurs on a heading line of the Markdown
// `content`: a line that, trimmed of white space, starts with "#", or is at least 4
// bytes long with every alphabetic character upper case (a line without letters counts;
// letters of scripts without case do not). Lines end at "\n" (a "\r" before it is
// dropped); lines of only "-" and "=" (Setext underlines) are skipped.
bool is_anchor_in_heading(std::string_view content, std::string_view anchor);

}  // namespace tavrin::analyzer
