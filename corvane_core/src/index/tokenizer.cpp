/*
 * Splits text into lowercase word tokens for BM25. Pure ASCII text takes a fast path that keeps
 * a-z and 0-9. Any other text is converted to UTF-16 with ICU, lowercased as a whole and scanned
 * code point by code point, keeping runs of alphabetic or numeric characters. Every other
 * character ends a token, and pieces of one byte or less are dropped.
 */
#include "corvane_core/index/tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace corvane_core::bm25 {

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_word(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Pure ASCII text: the same pieces as the Unicode path, without the conversions.
std::vector<std::string> tokenize_ascii(std::string_view text) {
  std::vector<std::string> tokens;
  std::string piece;
  const auto cut = [&] {
    if (piece.size() > 1) tokens.push_back(piece);
    piece.clear();
  };
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_ascii_word(c)) {
      piece += c;
    } else {
      cut();
    }
  }
  cut();
  return tokens;
}

// Accepts letters in any script, decimal digits, letter numbers such as Roman numerals and other
// numbers such as superscript digits. Punctuation, symbols, spaces and U+FFFD all split tokens.
bool is_word(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Malformed UTF-8 becomes U+FFFD, which is_word rejects, so it splits tokens. If ICU fails, the
// result is an empty string and therefore no tokens.
std::u16string to_utf16(std::string_view text) {
  std::u16string wide(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

// Lowercasing can lengthen text, so the first buffer has 16 spare units. On overflow ICU reports
// the needed length, and one retry uses exactly that size. Any other failure returns the text
// unchanged.
std::u16string lowercase(const std::u16string& text) {
  std::u16string lower(text.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.data(),
                                        static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return text;
    lower.resize(static_cast<std::size_t>(length));
    return lower;
  }
  return text;
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
  if (is_ascii(text)) return tokenize_ascii(text);
  // ICU measures strings in 32-bit lengths; no payload string comes near this.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return {};

  const std::u16string lower = lowercase(to_utf16(text));
  std::vector<std::string> tokens;
  std::string piece;
  const auto cut = [&] {
    // piece.size() counts UTF-8 bytes, so a lone 'é' (2 bytes) is kept while a lone 'a' is
    // dropped.
    if (piece.size() > 1) tokens.push_back(piece);
    piece.clear();
  };
  const auto length = static_cast<int32_t>(lower.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(lower.data(), i, length, c);
    if (!is_word(c)) {
      cut();
      continue;
    }
    // Surrogates are never word characters, so `c` always has a UTF-8 form.
    std::uint8_t bytes[U8_MAX_LENGTH];
    int32_t used = 0;
    U8_APPEND_UNSAFE(bytes, used, c);
    piece.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(used));
  }
  cut();
  return tokens;
}

}  // namespace corvane_core::bm25
