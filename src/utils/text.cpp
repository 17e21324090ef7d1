/*
 * Finds a keyword by lowering both texts and mapping the match back to the original bytes through
 * LowerMap, then cuts a window of text around it. extract_context first narrows the text to the
 * keyword's paragraph, bounded by blank lines or heading lines, and returns a short paragraph
 * whole. Otherwise both entry points pass through window_piece, which keeps to character
 * boundaries, and dotted, which trims the piece and adds the dots.
 */
#include "utils/text.h"

#include <algorithm>
#include <cstring>

namespace tavrin::utils {

namespace {

// The window [A, B) of `text` around [k, m): `window` bytes on each side, widened to
// whole characters and kept within the text.
std::string_view window_piece(std::string_view text, std::size_t k, std::size_t m, std::size_t window) {
  // The comparison guards the unsigned subtraction: with k = 3 and window = 10, the piece begins
  // at 0.
  std::size_t begin = floor_char_boundary(text, k > window ? k - window : 0);
  // Clamping the window to the text size first keeps m + window from overflowing for a huge
  // window. With size 100, m = 95 and window 20, the end is min(115, 100) = 100.
  std::size_t end = ceil_char_boundary(text, std::min(m + std::min(window, text.size()), text.size()));
  return text.substr(begin, end - begin);
}

std::string dotted(std::string_view piece) {
  std::string out = "...";
  out.append(trim_white_space(piece));
  out.append("...");
  return out;
}

}  // namespace

std::optional<ByteSpan> find_case_insensitive(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return std::nullopt;
  // The keyword is lowered the same way as the text, so characters whose lower-case form changes
  // byte length still compare equal.
  std::string needle = to_lower(keyword);
  LowerMap map(text);
  const std::string& lower = map.lower();
  // memmem is linear in the worst case, unlike a naive search.
  const void* found = memmem(lower.data(), lower.size(), needle.data(), needle.size());
  if (!found) return std::nullopt;
  auto at = static_cast<std::size_t>(static_cast<const char*>(found) - lower.data());
  // The span found in the lowered bytes is translated back into the original text's bytes.
  return map.original_span({at, at + needle.size()});
}

std::string snippet_around(std::string_view text, ByteSpan match, std::size_t window) {
  return dotted(window_piece(text, match.begin, match.end, window));
}

std::optional<std::string> extract_context(std::string_view text, std::string_view keyword, std::size_t window) {
  auto match = find_case_insensitive(text, keyword);
  if (!match) return std::nullopt;

  std::string_view before = text.substr(0, match->begin);
  std::size_t start = 0;
  if (auto blank = before.rfind("\n\n"); blank != std::string_view::npos) {
    start = blank + 2;
  } else if (auto heading = before.rfind("\n#"); heading != std::string_view::npos) {
    // The start skips past the heading line. It begins at the "#" only when no "\n" follows inside
    // `before`, that is, when the keyword is on the heading line itself.
    std::size_t hash = heading + 1;
    auto line_end = before.find('\n', hash);
    start = line_end == std::string_view::npos ? hash : line_end + 1;
  }

  std::string_view after = text.substr(match->end);
  std::size_t end = text.size();
  if (auto blank = after.find("\n\n"); blank != std::string_view::npos) {
    // The end stops before the "\n\n", so the blank line is left out of the paragraph.
    end = match->end + blank;
  } else if (auto heading = after.find("\n#"); heading != std::string_view::npos) {
    end = match->end + heading;
  }

  std::string_view paragraph = text.substr(start, end - start);
  // This tests paragraph.size() <= 2 × window without multiplying, which could overflow. With
  // window 50, a 90-byte paragraph is kept whole (90 − 50 = 40 ≤ 50), while a 120-byte one is cut
  // to a window (70 > 50).
  bool short_paragraph = window >= paragraph.size() || paragraph.size() - window <= window;
  if (short_paragraph) return std::string(trim_white_space(paragraph));
  // The match offsets are shifted by `start` because the window is cut within the paragraph, which
  // always contains the whole match.
  return dotted(window_piece(paragraph, match->begin - start, match->end - start, window));
}

std::optional<std::string> extract_context_simple(std::string_view text, std::string_view keyword,
                                                  std::size_t window) {
  auto match = find_case_insensitive(text, keyword);
  if (!match) return std::nullopt;
  return snippet_around(text, *match, window);
}

}  // namespace tavrin::utils
