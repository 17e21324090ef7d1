#include "utils/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "utils/ascii.h"
#include "utils/utf8.h"

namespace tavrin::utils {

namespace {

// Whether the character at `pos` is white space, advancing `pos` past it; ASCII, most of
// all text, skips the decoder.
bool next_is_white_space(std::string_view text, std::size_t& pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
  }
  return is_white_space(decode_utf8(text, pos));
}

}  // namespace

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0; }

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!next_is_white_space(text, next)) break;
    begin = next;
  }
  return text.substr(begin);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_start(text);
  // Walk forward remembering where the last non-space character ended: ill-formed
  // sequences cannot be decoded backwards reliably.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!next_is_white_space(text, pos)) end = pos;
  }
  return text.substr(0, end);
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool space = next_is_white_space(text, pos);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_lowercase(text);
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace tavrin::utils
