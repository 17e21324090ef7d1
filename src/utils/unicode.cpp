#include "utils/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>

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

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The position of the first byte at or after `pos` that is not ASCII, or the size.
std::size_t find_non_ascii(std::string_view text, std::size_t pos) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (pos + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + pos, 8);
    if (word & kHighBits) break;
    pos += 8;
  }
  while (pos < size && static_cast<unsigned char>(data[pos]) < 0x80) ++pos;
  return pos;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Lowers ASCII letters eight bytes at a time: a byte gets 0x20 added when it lies in
// 'A'..'Z', found by two carry-free additions on its low seven bits.
void append_ascii_lower(std::string& out, std::string_view ascii) {
  std::size_t at = out.size();
  out.append(ascii);
  char* data = out.data();
  std::size_t i = at;
  for (; i + 8 <= out.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    std::uint64_t low = word & 0x7F7F7F7F7F7F7F7FULL;
    std::uint64_t from_a = low + 0x3F3F3F3F3F3F3F3FULL;   // high bit set from 'A' up
    std::uint64_t past_z = low + 0x2525252525252525ULL;   // high bit set past 'Z'
    std::uint64_t upper = ~word & (from_a ^ past_z) & kHighBits;
    word |= upper >> 2;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < out.size(); ++i) data[i] = ascii_lower(data[i]);
}

// The ASCII bytes at which the text is cut into stretches lowered separately: bytes that
// are neither cased nor case-ignorable. Context-dependent lowering (the final sigma looks
// for cased letters across case-ignorable ones) never looks across them, so lowering the
// stretches apart gives exactly the lowering of the whole.
const std::array<bool, 128>& stretch_separators() {
  static const std::array<bool, 128> table = [] {
    std::array<bool, 128> separators{};
    for (UChar32 c = 0; c < 128; ++c) {
      separators[c] = !u_hasBinaryProperty(c, UCHAR_CASED) && !u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
    }
    return separators;
  }();
  return table;
}

// ICU takes 32-bit lengths; longer stretches (no separator for a gigabyte) are cut.
constexpr std::size_t kMaxStretch = std::size_t{1} << 30;

using Changes = std::vector<LowerMap::Change>;

// Lowers `stretch` (at `offset` in the original) onto `out` with ICU, recording into
// `changes` every character whose lowering has another byte length.
void lower_stretch(std::string_view stretch, std::size_t offset, std::string& out, Changes* changes) {
  std::size_t out_begin = out.size();
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(stretch.size()));
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(stretch.data(), static_cast<int32_t>(stretch.size())), sink,
                            changes ? &edits : nullptr, status);
  if (U_FAILURE(status)) {  // only on exhausted memory: keep the text as it is
    out.resize(out_begin);
    out.append(stretch);
    return;
  }
  if (!changes) return;
  auto it = edits.getFineChangesIterator();
  while (it.next(status)) {
    if (it.oldLength() == it.newLength()) continue;
    std::size_t original = offset + static_cast<std::size_t>(it.sourceIndex());
    std::size_t lowered = out_begin + static_cast<std::size_t>(it.destinationIndex());
    changes->push_back({lowered, lowered + static_cast<std::size_t>(it.newLength()), original,
                        original + static_cast<std::size_t>(it.oldLength())});
  }
}

// Appends the lowering of `text` to `out`: ASCII by table, every stretch holding other
// characters through ICU.
void lower_text(std::string_view text, std::string& out, Changes* changes) {
  const auto& separators = stretch_separators();
  auto separates = [&](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && separators[byte];
  };
  out.reserve(out.size() + text.size() + text.size() / 16);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t other = find_non_ascii(text, pos);
    if (other == text.size()) {
      append_ascii_lower(out, text.substr(pos));
      break;
    }
    std::size_t begin = other;
    while (begin > pos && !separates(text[begin - 1])) --begin;
    append_ascii_lower(out, text.substr(pos, begin - pos));
    std::size_t end = other;
    std::size_t limit = std::min(text.size(), begin + kMaxStretch);
    while (end < limit && !separates(text[end])) ++end;
    if (end == limit && limit < text.size()) end = std::max(other + 1, floor_char_boundary(text, end));
    lower_stretch(text.substr(begin, end - begin), begin, out, changes);
    pos = end;
  }
}

}  // namespace

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0; }

bool is_alphabetic(char32_t code_point) { return u_isUAlphabetic(static_cast<UChar32>(code_point)) != 0; }

bool is_uppercase(char32_t code_point) { return u_isUUppercase(static_cast<UChar32>(code_point)) != 0; }

bool every_letter_uppercase(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (byte >= 'a' && byte <= 'z') return false;
      ++pos;
      continue;
    }
    char32_t c = decode_utf8(text, pos);
    if (is_alphabetic(c) && !is_uppercase(c)) return false;
  }
  return true;
}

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

std::string join_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool pending_blank = false;
  while (pos < text.size()) {
    std::size_t start = pos;
    if (next_is_white_space(text, pos)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

bool is_ascii(std::string_view text) { return find_non_ascii(text, 0) == text.size(); }

std::size_t floor_char_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  for (int step = 0; step < 3 && pos > 0 && is_continuation(static_cast<unsigned char>(text[pos])); ++step) --pos;
  return pos;
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  for (int step = 0; step < 3 && pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos])); ++step) {
    ++pos;
  }
  return pos;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      decode_utf8(text, pos);
    }
  }
  return text.substr(0, pos);
}

std::string to_lower(std::string_view text) {
  std::string out;
  lower_text(text, out, nullptr);
  return out;
}

LowerMap::LowerMap(std::string_view text) : original_size_(text.size()) { lower_text(text, lower_, &changes_); }

const LowerMap::Change* LowerMap::change_before(std::size_t lower_pos) const {
  auto after = std::upper_bound(changes_.begin(), changes_.end(), lower_pos,
                                [](std::size_t pos, const Change& change) { return pos < change.lower_begin; });
  return after == changes_.begin() ? nullptr : &*std::prev(after);
}

std::size_t LowerMap::original_begin(std::size_t lower_pos) const {
  if (lower_pos >= lower_.size()) return original_size_;
  const Change* change = change_before(lower_pos);
  if (!change) return lower_pos;
  if (lower_pos < change->lower_end) return change->original_begin;
  return lower_pos - change->lower_end + change->original_end;
}

std::size_t LowerMap::original_end(std::size_t lower_pos) const {
  lower_pos = std::min(lower_pos, lower_.size());
  if (lower_pos == 0) return 0;
  const Change* change = change_before(lower_pos - 1);
  if (!change) return lower_pos;
  if (lower_pos <= change->lower_end) return change->original_end;
  return lower_pos - change->lower_end + change->original_end;
}

ByteSpan LowerMap::original_span(ByteSpan lower_span) const {
  std::size_t begin = std::min(lower_span.begin, lower_.size());
  std::size_t end = std::clamp(lower_span.end, begin, lower_.size());
  std::size_t original = original_begin(begin);
  if (end == begin) return {original, original};
  return {original, original_end(end)};
}

}  // namespace tavrin::utils
