// Unicode text helpers over UTF-8, on top of ICU: character properties (White_Space,
// Alphabetic, Uppercase), trimming and word counts, cuts on code point boundaries, and
// full lower-casing, alone (`to_lower`) or with a map back to the original text
// (`LowerMap`). Every length and position is a byte offset into UTF-8 text.
//
// Ill-formed UTF-8 never fails: properties read it as U+FFFD (not white space, not a
// letter) and lower-casing copies it unchanged. Pure functions and immutable values, safe
// from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::utils {

// Whether `code_point` has the Unicode White_Space property (U+0009..000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code_point);

// The Alphabetic and Uppercase properties. Letters of scripts without case (Han, Arabic,
// Thai, ...) are alphabetic but never upper case; title-case letters are not upper case.
bool is_alphabetic(char32_t code_point);
bool is_uppercase(char32_t code_point);

// Whether every alphabetic character of `text` is upper case; true for a text without
// alphabetic characters.
bool every_letter_uppercase(std::string_view text);

// `text` without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// `text` without leading white space.
std::string_view trim_white_space_start(std::string_view text);

// The number of non-empty pieces `text` splits into at runs of white space.
std::size_t count_words(std::string_view text);

// Those pieces joined by single blanks ("  a \n b " gives "a b").
std::string join_words(std::string_view text);

bool is_ascii(std::string_view text);

// Code point boundaries. A position is a boundary when it is 0, the text's size, or the
// byte there is not a UTF-8 continuation byte. `floor_char_boundary` moves back to the
// start of the character that `pos` falls inside, `ceil_char_boundary` forward to its
// end; a boundary stays where it is. Positions past the end are clamped to the size.
// Neither moves more than 3 bytes, so ill-formed text cannot make them run away.
std::size_t floor_char_boundary(std::string_view text, std::size_t pos);
std::size_t ceil_char_boundary(std::string_view text, std::size_t pos);

// The first `count` characters (code points) of `text`, or all of it when it has fewer.
// Each ill-formed sequence counts as one character, as `decode_utf8` reads it.
std::string_view first_code_points(std::string_view text, std::size_t count);

// Full Unicode lower-casing, language-neutral: one character may become several ("İ"
// gives "i" and a combining dot) and the byte length may change (the Kelvin sign gives
// "k"; "ẞ" gives "ß"); a capital sigma at the end of a word becomes "ς".
std::string to_lower(std::string_view text);

// A half-open byte range [begin, end) of a text.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  bool operator==(const ByteSpan&) const = default;
};

// The lower-case form of one text (exactly `to_lower`) together with the way back from
// it: every byte of the lower-case form belongs to the lowering of one character of the
// original, so a match found in the lower-case form stands for a span of the original
// that starts and ends on character boundaries. Text that is all ASCII, and stretches of
// text whose lowering keeps byte lengths, map one to one without any bookkeeping.
class LowerMap {
 public:
  explicit LowerMap(std::string_view text);

  // The lower-case form.
  const std::string& lower() const { return lower_; }

  // The span of the original text whose characters' lower-case forms cover
  // lower()[lower_span.begin, lower_span.end): from the start of the character under its
  // first byte to the end of the character under its last byte. An empty span maps to
  // the empty span at the original position of its start. Positions are clamped to
  // the lower-case form's size.
  ByteSpan original_span(ByteSpan lower_span) const;

  // The original position of the character whose lowering starts at or covers
  // `lower_pos`; the original size for `lower_pos` at the end.
  std::size_t original_begin(std::size_t lower_pos) const;
  // The original end of the character whose lowering covers the byte before `lower_pos`.
  std::size_t original_end(std::size_t lower_pos) const;

  // A character whose lower-case form has another byte length than the character.
  struct Change {
    std::size_t lower_begin, lower_end;
    std::size_t original_begin, original_end;
  };

 private:
  // The last change whose lowering starts before `lower_pos`, or nullptr.
  const Change* change_before(std::size_t lower_pos) const;

  std::string lower_;
  std::vector<Change> changes_;  // in text order
  std::size_t original_size_ = 0;
};

}  // namespace tavrin::utils
