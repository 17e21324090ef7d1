// Small pieces of Markdown syntax the HTML converter writes: escaping text that would
// otherwise start a Markdown construct, code fences and spans, and link destinations.
// Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::pipeline::markdown_syntax {

// HTML white space (space, tab, line feed, form feed, carriage return).
constexpr bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// `line` of text with a backslash before a start that reads as a heading ("#"), quote
// (">"), list item ("- ", "+ ", "* ", "1. ", "1) "), code fence ("```", "~~~") or heading
// underline (a line of only "=" or only "-"); leading Unicode white space is looked past,
// since every line is trimmed later. Anything else comes back unchanged.
std::string escape_line_start(std::string_view line);

// `code` as an inline code span, fenced by one backtick more than its longest run.
std::string code_span(std::string_view code);

// The backtick fence for a code block holding `code`: at least three, and longer than
// any run inside.
std::string code_fence(std::string_view code);

// A URL as a link or image destination: ASCII tabs and line breaks dropped, surrounding
// spaces trimmed, and wrapped in "<...>" when it holds a space, parenthesis or angle
// bracket.
std::string link_destination(std::string_view url);

// Runs of HTML white space as one space, trimmed at both ends.
std::string collapse_html_space(std::string_view text);

}  // namespace tavrin::pipeline::markdown_syntax
