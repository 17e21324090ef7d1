#include "utils/word_break.h"

#include <array>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "utils/unicode.h"
#include "utils/utf8.h"

namespace tavrin::utils {

namespace {

// A longer run of combining marks is cut off here; its base counts as a letter.
constexpr int kMaxAttached = 32;
constexpr char32_t kUnknownBase = U'a';

int word_break(char32_t c) {
  static const std::array<std::uint8_t, 128> ascii = [] {
    std::array<std::uint8_t, 128> table{};
    for (UChar32 i = 0; i < 128; ++i) table[i] = static_cast<std::uint8_t>(u_getIntPropertyValue(i, UCHAR_WORD_BREAK));
    return table;
  }();
  if (c < 128) return ascii[c];
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK);
}

// Characters that belong to the one before them.
bool attaches(int wb) { return wb == U_WB_EXTEND || wb == U_WB_FORMAT || wb == U_WB_ZWJ; }
bool is_newline(int wb) { return wb == U_WB_CR || wb == U_WB_LF || wb == U_WB_NEWLINE; }
bool is_letter(int wb) { return wb == U_WB_ALETTER || wb == U_WB_HEBREW_LETTER; }
bool is_mid_letter(int wb) { return wb == U_WB_MIDLETTER || wb == U_WB_MIDNUMLET || wb == U_WB_SINGLE_QUOTE; }
// Apostrophes end words between letters: possessives and elisions ("Google's",
// "l'été") hold a word that stands for itself.
bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\uFF07'; }
bool is_mid_number(int wb) { return wb == U_WB_MIDNUM || wb == U_WB_MIDNUMLET || wb == U_WB_SINGLE_QUOTE; }

// A letter of a script written without spaces between words.
bool is_unspaced_letter(char32_t c) {
  if (c < 0x0E00 || !is_alphabetic(c)) return false;
  for (UScriptCode script : {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_THAI, USCRIPT_LAO,
                             USCRIPT_KHMER, USCRIPT_MYANMAR}) {
    if (uscript_hasScript(static_cast<UChar32>(c), script)) return true;
  }
  return false;
}

// Reading backwards, attached characters come before their base.
char32_t base_backwards(CharStream before, char32_t first) {
  char32_t c = first;
  for (int skipped = 0; attaches(word_break(c)); ++skipped) {
    if (skipped == kMaxAttached) return kUnknownBase;
    char32_t previous = before();
    if (previous == 0) return c;  // marks at the start of a text stand alone
    c = previous;
  }
  return c;
}

// Reading forwards, the characters attached to `base` follow it; the next base after them.
char32_t base_after(CharStream after) {
  char32_t c = after();
  for (int skipped = 0; c != 0 && attaches(word_break(c)); ++skipped) {
    if (skipped == kMaxAttached) return kUnknownBase;
    c = after();
  }
  return c;
}

// The character that ends at `pos`, moving `pos` to its start; U+FFFD for ill-formed bytes.
char32_t decode_backwards(std::string_view text, std::size_t& pos) {
  std::size_t start = floor_char_boundary(text, pos - 1);
  std::size_t next = start;
  char32_t c = decode_utf8(text, next);
  if (next != pos) {
    pos -= 1;
    return 0xFFFD;
  }
  pos = start;
  return c;
}

}  // namespace

bool is_word_boundary(CharStream before, CharStream after) {
  char32_t b1_raw = before();
  char32_t a1 = after();
  if (b1_raw == 0 || a1 == 0) return true;
  if (b1_raw < 0x80 && a1 < 0x80) {  // the usual edges of ASCII text, without lookups
    auto alnum = [](char32_t c) { return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z'); };
    bool b1_alnum = alnum(b1_raw);
    bool a1_alnum = alnum(a1);
    if (b1_alnum && a1_alnum) return false;
    if ((b1_alnum && a1 == U' ') || (a1_alnum && b1_raw == U' ')) return true;
  }
  int b1_raw_class = word_break(b1_raw);
  int a1_class = word_break(a1);
  if (b1_raw_class == U_WB_CR && a1_class == U_WB_LF) return false;
  if (is_newline(b1_raw_class) || is_newline(a1_class)) return true;
  if (b1_raw_class == U_WB_ZWJ) return false;
  if (b1_raw_class == U_WB_WSEGSPACE && a1_class == U_WB_WSEGSPACE) return false;
  if (attaches(a1_class)) return false;

  char32_t b1 = base_backwards(before, b1_raw);
  int b1_class = word_break(b1);
  if (is_unspaced_letter(b1) && is_unspaced_letter(a1)) return true;

  // Rules that look one character further are read lazily.
  auto a2_class = [&] { return word_break(base_after(after)); };
  auto b2_class = [&] {
    char32_t c = before();
    return c == 0 ? U_WB_OTHER : word_break(base_backwards(before, c));
  };

  if (is_letter(b1_class) && is_letter(a1_class)) return false;
  if (is_letter(b1_class) && is_mid_letter(a1_class) && !is_apostrophe(a1)) return !is_letter(a2_class());
  if (is_mid_letter(b1_class) && !is_apostrophe(b1) && is_letter(a1_class)) {
    if (is_letter(b2_class())) return false;
  }
  if (b1_class == U_WB_NUMERIC && a1_class == U_WB_NUMERIC) return false;
  if (is_letter(b1_class) && a1_class == U_WB_NUMERIC) return false;
  if (b1_class == U_WB_NUMERIC && is_letter(a1_class)) return false;
  if (b1_class == U_WB_NUMERIC && is_mid_number(a1_class)) return a2_class() != U_WB_NUMERIC;
  if (is_mid_number(b1_class) && a1_class == U_WB_NUMERIC) {
    if (b2_class() == U_WB_NUMERIC) return false;
  }
  if (b1_class == U_WB_KATAKANA && a1_class == U_WB_KATAKANA) return false;
  bool b1_joins = is_letter(b1_class) || b1_class == U_WB_NUMERIC || b1_class == U_WB_KATAKANA;
  bool a1_joins = is_letter(a1_class) || a1_class == U_WB_NUMERIC || a1_class == U_WB_KATAKANA;
  if ((b1_joins || b1_class == U_WB_EXTENDNUMLET) && a1_class == U_WB_EXTENDNUMLET) return false;
  if (b1_class == U_WB_EXTENDNUMLET && a1_joins) return false;
  if (b1_class == U_WB_REGIONAL_INDICATOR && a1_class == U_WB_REGIONAL_INDICATOR) return false;
  return true;
}

bool is_word_boundary(std::string_view text, std::size_t pos) {
  if (pos > text.size()) return false;
  if (pos < text.size() && floor_char_boundary(text, pos) != pos) return false;
  std::size_t back = pos;
  std::size_t forward = pos;
  auto before = [&]() -> char32_t { return back == 0 ? 0 : decode_backwards(text, back); };
  auto after = [&]() -> char32_t { return forward >= text.size() ? 0 : decode_utf8(text, forward); };
  return is_word_boundary(before, after);
}

}  // namespace tavrin::utils
