/*
 * Tests the UTF-8 helpers. to_valid_utf8 replaces ill-formed bytes with U+FFFD, and is_valid_utf8
 * agrees with it. decode_utf8 advances a position by one code point per call, and append_utf8
 * encodes code points back into bytes.
 */
#include <gtest/gtest.h>

#include "utils/utf8.h"

namespace tavrin::utils {
namespace {

TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // A truncated prefix such as E2 82 becomes a single replacement. The overlong, surrogate and
  // out-of-range inputs instead yield one replacement per byte, and an embedded NUL is kept.
  std::vector<Case> cases{
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                                   // truncated at the end
      {"\xE2\x82" "x", r + "x"},                     // truncated three-byte sequence: one replacement
      {"\xC0\xAF", r + r},                           // overlong form
      {"\xED\xA0\x80", r + r + r},                   // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // beyond U+10FFFF
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.input), c.expected) << c.input;
    // Input counts as valid exactly when conversion leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(Utf8, DecodeAdvancesPastEachCodePoint) {
  std::string text = "a\xC3\xA9\xFF\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  std::vector<char32_t> seen;
  while (pos < text.size()) seen.push_back(decode_utf8(text, pos));
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'\u00E9', 0xFFFD, 0x1F600}));
  std::string round;
  for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', char32_t(0x1F600)}) append_utf8(round, cp);
  EXPECT_EQ(round, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tavrin::utils
