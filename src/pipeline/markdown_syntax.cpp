/*
 * Builds the Markdown pieces the HTML converter writes: line-start escapes, code spans and fences,
 * link destinations and collapsed white space. Fence lengths come from the longest backtick run in
 * the code, so the code can never close its own fence.
 */
#include "pipeline/markdown_syntax.h"

#include <algorithm>

#include "utils/unicode.h"

namespace tavrin::pipeline::markdown_syntax {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns 0 when there is no backtick; "a``b`" gives 2.
std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Requires a non-empty `rest`, which escape_line_start guarantees. A lone "=" is not escaped,
// since the underline check needs at least two characters after trimming.
bool needs_escape(std::string_view rest) {
  char first = rest.front();
  auto blank_after = [&](std::size_t at) { return at >= rest.size() || rest[at] == ' ' || rest[at] == '\t'; };
  if (first == '#' || first == '>') return true;
  if ((first == '-' || first == '+' || first == '*') && blank_after(1)) return true;
  if (rest.starts_with("```") || rest.starts_with("~~~")) return true;
  std::string_view body = utils::trim_white_space(rest);
  if (body.size() >= 2 && (body.find_first_not_of('=') == std::string_view::npos ||
                           body.find_first_not_of('-') == std::string_view::npos)) {
    return true;
  }
  return false;
}

// Where a backslash goes before an ordered-list marker ("12. " or "12) "), or npos.
std::size_t ordered_marker_dot(std::string_view rest) {
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  // More than nine digits, or digits with nothing after them, is not a marker.
  if (digits == 0 || digits > 9 || digits >= rest.size()) return std::string_view::npos;
  if (rest[digits] != '.' && rest[digits] != ')') return std::string_view::npos;
  std::size_t after = digits + 1;
  // The delimiter must be followed by a blank or by the end of the line, so "1.5" stays unescaped;
  // "12. x" returns 2 and becomes "12\. x".
  if (after < rest.size() && rest[after] != ' ' && rest[after] != '\t') return std::string_view::npos;
  return digits;
}

}  // namespace

std::string escape_line_start(std::string_view line) {
  std::string_view rest = utils::trim_white_space_start(line);
  if (rest.empty()) return std::string(line);
  // Byte count of the leading white space, so the backslash lands after the indentation: "  # a"
  // becomes "  \# a".
  std::size_t start = line.size() - rest.size();
  std::size_t at = std::string_view::npos;
  if (needs_escape(rest)) {
    at = start;
  } else if (std::size_t dot = ordered_marker_dot(rest); dot != std::string_view::npos) {
    at = start + dot;
  }
  if (at == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line.substr(0, at)).push_back('\\');
  out.append(line.substr(at));
  return out;
}

std::string code_span(std::string_view code) {
  std::string fence(longest_backtick_run(code) + 1, '`');
  // Padding keeps an edge backtick from merging with the fence: "`x" gives "`` `x ``".
  bool pad = code.starts_with('`') || code.ends_with('`');
  std::string out = fence;
  if (pad) out.push_back(' ');
  out.append(code);
  if (pad) out.push_back(' ');
  out.append(fence);
  return out;
}

std::string code_fence(std::string_view code) {
  // Code holding "```" gets a fence of four backticks.
  return std::string(std::max<std::size_t>(3, longest_backtick_run(code) + 1), '`');
}

std::string link_destination(std::string_view url) {
  std::string cleaned;
  cleaned.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  std::size_t begin = cleaned.find_first_not_of(' ');
  // Empty or all-space input yields an empty destination.
  if (begin == std::string::npos) return {};
  cleaned = cleaned.substr(begin, cleaned.find_last_not_of(' ') - begin + 1);
  // Inside the angle brackets, "<" and ">" are percent-encoded so they cannot end the destination
  // early; spaces and parentheses are kept as they are.
  if (cleaned.find_first_of(" ()<>") == std::string::npos) return cleaned;
  std::string out = "<";
  for (char c : cleaned) {
    if (c == '<') {
      out.append("%3C");
    } else if (c == '>') {
      out.append("%3E");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('>');
  return out;
}

std::string collapse_html_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (is_html_space(c)) {
      // A pending space is only written before a later character and only once output exists, so "
      // a \n b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace tavrin::pipeline::markdown_syntax
