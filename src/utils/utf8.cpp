/*
 * Decodes, checks and repairs UTF-8 with one shared scanner, sequence_length. It checks a single
 * sequence against the well-formed byte ranges and, when the check fails, reports how many bytes
 * make up the sequence's maximal ill-formed subpart. decode_utf8 and to_valid_utf8 step over that
 * many bytes and yield one U+FFFD for them. is_valid_utf8 stops at the first failure.
 */
#include "utils/utf8.h"

namespace tavrin::utils {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at `pos`, or 0 with `bad_length` set to the length
// of its maximal ill-formed subpart.
std::size_t sequence_length(std::string_view text, std::size_t pos, std::size_t& bad_length, char32_t& value) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  // Any failure before a continuation byte is accepted leaves a single bad byte.
  bad_length = 1;
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    // After E0 the next byte must be A0..BF, which rules out overlong three-byte forms below
    // U+0800; after ED it may be at most 9F, which rules out the surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    // After F0 the next byte must be at least 90, which rules out overlong forms; after F4 it may
    // be at most 8F, which keeps values at or below U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Bytes 80..C1 and F5..FF never begin a sequence; C0 and C1 could only begin overlong ones.
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // A sequence cut off by the end of the text is one bad subpart: E2 82 at the end gives
    // bad_length 2 and one replacement character.
    if (pos + i >= text.size()) return 0;
    unsigned char next = byte(pos + i);
    unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    // For C3 A9, value goes from 0x03 to 0xE9.
    value = (value << 6) | (next & 0x3F);
    bad_length = i + 1;
  }
  return need + 1;
}

}  // namespace

// pos must be below text.size(); the scanner reads text[pos] without checking it.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  std::size_t bad = 1;
  char32_t value = 0;
  std::size_t length = sequence_length(text, pos, bad, value);
  if (length == 0) {
    pos += bad;
    return kReplacement;
  }
  pos += length;
  return value;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad = 1;
    char32_t value = 0;
    std::size_t length = sequence_length(text, pos, bad, value);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  // Text that is already well-formed is copied whole.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad = 1;
    char32_t value = 0;
    std::size_t length = sequence_length(text, pos, bad, value);
    if (length == 0) {
      append_utf8(out, kReplacement);
      pos += bad;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace tavrin::utils
