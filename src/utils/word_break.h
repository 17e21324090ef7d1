// Word boundaries: whether a phrase found inside a text stands there as whole words.
//
// The rules are those of Unicode's default word boundaries (UAX #29, over ICU's
// Word_Break property) without a dictionary: letters and digits hold together, as do
// letters around a full stop or a colon ("example.com"), digits around separators
// ("3.14", "1,000"), and words joined by an underscore. One tailoring: an apostrophe
// ends a word even between letters, so that possessives and elisions ("Google's",
// "l'été", "dell'anno") hold the word that a phrase names. A combining
// mark, a format character (the soft hyphen) or a zero-width joiner is never cut from the
// character before it. Between two letters of a script written without spaces (Han,
// Hiragana, Katakana, Thai, Lao, Khmer, Myanmar) every code point edge is a boundary, so
// a phrase of such a script can be found inside a longer run of it.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "utils/function_ref.h"

namespace tavrin::utils {

// Reads the characters of a text on one side of an edge, nearest first; 0 once the text
// on that side ends (its start or end, or markup that separates words).
using CharStream = FunctionRef<char32_t()>;

// Whether the edge between what `before` and `after` read is a word boundary. Each
// stream is read only as far as the rules need (at most a few characters beyond a run
// of combining marks, which is cut off at 32). The edge of a text is a boundary.
bool is_word_boundary(CharStream before, CharStream after);

// The same for position `pos` of a plain UTF-8 text (0 and its size are boundaries; a
// position inside a character is none).
bool is_word_boundary(std::string_view text, std::size_t pos);

}  // namespace tavrin::utils
