// Context snippets: a short readable piece of a text around the first occurrence of a
// keyword, found without regard to letter case. `extract_context` keeps to the keyword's
// paragraph (Markdown: blank lines and heading lines bound it); `extract_context_simple`
// cuts a plain window. Every snippet is a piece of the input cut on character
// boundaries, trimmed of white space. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "utils/unicode.h"

namespace tavrin::utils {

// The span of the first occurrence of `keyword` in `text` when both are compared in
// their full lower-case forms: from the start of the first to the end of the last
// character of `text` whose lower-case form the match covers. None for an empty keyword
// or when there is no occurrence.
std::optional<ByteSpan> find_case_insensitive(std::string_view text, std::string_view keyword);

// "...{}..." around `match` (a span of `text` on character boundaries): the text from
// `window` bytes before the match start (or its beginning) to `window` bytes after the
// match end (or its end), both edges widened to whole characters, trimmed. The dots
// stand on both sides even when the piece reaches an end of the text.
std::string snippet_around(std::string_view text, ByteSpan match, std::size_t window);

// The snippet of the keyword's paragraph: the paragraph runs from after the last blank
// line ("\n\n") before the keyword, or else from the line after the last heading line
// ("\n#") before it (from that heading's "#" when the keyword is on that line), or else
// from the start; to the first blank line after the keyword, or else the first "\n#"
// after it, or else the end. A paragraph of at most 2 × `window` bytes is returned whole
// and trimmed; a longer one gives `snippet_around` within the paragraph. None when the
// keyword does not occur (or is empty).
std::optional<std::string> extract_context(std::string_view text, std::string_view keyword, std::size_t window);

// `snippet_around` the first occurrence over the whole text; none when the keyword does
// not occur (or is empty).
std::optional<std::string> extract_context_simple(std::string_view text, std::string_view keyword,
                                                  std::size_t window);

}  // namespace tavrin::utils
