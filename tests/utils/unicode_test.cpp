/*
 * Tests the Unicode helpers against ICU and hand-made cases. Full lower-casing, through `to_lower`
 * and through LowerMap, must equal ICU's root-locale lowering of the whole text, including letters
 * whose byte length changes and the Greek final sigma. LowerMap must map a span of the lowered
 * text back onto the original bytes. A seeded mt19937 test does both over random mixes of such
 * letters and separators. The remaining tests cover character properties, all-caps detection,
 * Unicode white space, character-boundary cuts and word boundaries.
 */
#include <gtest/gtest.h>

#include <random>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "utils/unicode.h"
#include "utils/word_break.h"

namespace tavrin::utils {
namespace {

// ICU lowering the whole text at once: what the stretch-wise lowering must equal.
std::string icu_lower(std::string_view text) {
  // ICU's StringPiece takes an int32_t length. The root locale avoids language-specific rules such
  // as Turkish ones.
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

struct LowerCase {
  const char* name;
  std::string text;
  std::string lower;
};

void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.name; }

class Lowering : public ::testing::TestWithParam<LowerCase> {};

TEST_P(Lowering, IsFullUnicodeLowerCasing) {
  const auto& c = GetParam();
  // Both lowering entry points must produce the same expected text.
  EXPECT_EQ(to_lower(c.text), c.lower);
  EXPECT_EQ(LowerMap(c.text).lower(), c.lower);
}

// In these cases the byte length changes: the Kelvin sign goes from 3 bytes to 1, "İ" from 2 to 3
// (i plus a combining dot), and capital sharp s from 3 to 2. Capital sigma becomes "ς" at a word's
// end, also before ".", and "σ" elsewhere. Ill-formed bytes pass through and only the ASCII around
// them is lowered.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lowering,
    ::testing::Values(LowerCase{"ascii", "Hello <A HREF='X'>World</A>", "hello <a href='x'>world</a>"},
                      LowerCase{"kelvin_sign_shrinks", "5 \u212A", "5 k"},
                      LowerCase{"dotted_capital_i_grows", "\u0130stanbul", "i\u0307stanbul"},
                      LowerCase{"capital_sharp_s_shrinks", "STRA\u1E9EE", "stra\u00DFe"},
                      LowerCase{"ohm_sign", "10 \u2126", "10 \u03C9"},
                      LowerCase{"final_sigma", "\u039F\u0394\u039F\u03A3 \u039A\u0391\u0399",
                                "\u03BF\u03B4\u03BF\u03C2 \u03BA\u03B1\u03B9"},
                      LowerCase{"final_sigma_before_punctuation", "\u039F\u0394\u039F\u03A3.",
                                "\u03BF\u03B4\u03BF\u03C2."},
                      LowerCase{"sigma_inside_word", "\u03A3\u039F\u03A6\u039F\u03A3",
                                "\u03C3\u03BF\u03C6\u03BF\u03C2"},
                      LowerCase{"ill_formed_bytes_stay", "A\xFF\xC3Z", "a\xFF\xC3z"},
                      LowerCase{"empty", "", ""}));

// A text and, for a lower-case keyword, the piece of the text its match stands for.
struct MapCase {
  const char* name;
  std::string text;
  std::string keyword;  // lower case
  std::string original;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class LowerMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(LowerMapping, MatchMapsToTheOriginalCharacters) {
  const auto& c = GetParam();
  LowerMap map(c.text);
  // The keyword is found in the lowered text, so the original letters can only be recovered
  // through `original_span`.
  auto at = map.lower().find(c.keyword);
  ASSERT_NE(at, std::string::npos);
  ByteSpan span = map.original_span({at, at + c.keyword.size()});
  EXPECT_EQ(c.text.substr(span.begin, span.size()), c.original);
}

// In "covering_kelvin_sign", the 1-byte "k" of "5km" maps back to the whole 3-byte sign. In
// "inside_dotted_i_lowering", "i" matches only the first byte of "i̇" yet maps back to the whole
// "İ".
INSTANTIATE_TEST_SUITE_P(
    Cases, LowerMapping,
    ::testing::Values(
        MapCase{"ascii", "Buy COFFEE beans", "coffee", "COFFEE"},
        MapCase{"after_kelvin_sign", "\u212A\u212A and Coffee", "coffee", "Coffee"},
        MapCase{"covering_kelvin_sign", "x 5\u212Am run", "5km", "5\u212Am"},
        MapCase{"after_dotted_i", "\u0130\u0130 Tea time", "tea", "Tea"},
        MapCase{"inside_dotted_i_lowering", "\u0130Z", "i", "\u0130"},
        MapCase{"whole_dotted_i_word", "in \u0130stanbul now", "i\u0307stanbul", "\u0130stanbul"},
        MapCase{"after_sharp_s", "\u1E9E\u1E9E \u00C9t\u00E9 sun", "\u00E9t\u00E9", "\u00C9t\u00E9"},
        MapCase{"final_sigma_word", "\u0394\u03A1\u039F\u039C\u039F\u03A3 x", "\u03B4\u03C1\u03BF\u03BC\u03BF\u03C2",
                "\u0394\u03A1\u039F\u039C\u039F\u03A3"},
        MapCase{"after_ill_formed", "\xFF\xFE Caf\xC3\x89", "caf\xC3\xA9", "Caf\xC3\x89"}));

TEST(Lowering, EveryAsciiByteAtEveryAlignment) {
  std::string ascii;
  // Bytes 1..127 leave out NUL. The '@' prefix, just below 'A', shifts the runs so they start at
  // every offset from 0 to 7.
  for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
  for (std::size_t shift = 0; shift < 8; ++shift) {
    std::string text = std::string(shift, '@') + ascii + ascii;
    std::string expected = text;
    // The expected text adds 32 to A..Z and leaves every other byte unchanged.
    for (char& c : expected) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    EXPECT_EQ(to_lower(text), expected) << shift;
  }
}

TEST(LowerMap, EdgesMapToTheEdges) {
  LowerMap map("\u212A\u212A");  // 6 bytes lowering to 2
  ASSERT_EQ(map.lower(), "kk");
  EXPECT_EQ(map.original_span({0, 0}), (ByteSpan{0, 0}));
  // The second "k" at {1, 2} maps to bytes 3..6, which are the second sign. Empty spans at 0 and
  // at 2 map to the original's start and end.
  EXPECT_EQ(map.original_span({1, 2}), (ByteSpan{3, 6}));
  EXPECT_EQ(map.original_span({2, 2}), (ByteSpan{6, 6}));
  // An end past the lowered text clamps to the original's end, 6.
  EXPECT_EQ(map.original_span({0, 99}), (ByteSpan{0, 6}));
}

// Random texts mixing ASCII, letters whose lowering changes length, sigmas in all
// positions and separators: the stretch-wise lowering equals ICU's lowering of the whole
// text, and every character of the lower-case form maps back onto character boundaries
// in order.
TEST(LowerMap, MatchesWholeTextLoweringOnRandomText) {
  const std::vector<std::string> pieces = {"a",      "Z",      " ",      "\u03A3", "\u039F", "'",  ".",
                                           "\u212A", "\u0130", "\u1E9E", "\u00C9", "<",      "\n", "\u0301",
                                           "\u6771", "-",      "\u2126", "1",      ":",      "^"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Lengths of 0 to 23 pieces, so the empty text is also covered.
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    LowerMap map(text);
    ASSERT_EQ(map.lower(), icu_lower(text)) << text;
    std::size_t previous = 0;
    // Steps through the lowered text one character at a time, with the end position included. The
    // break ends the loop once the end has been checked.
    for (std::size_t pos = 0; pos <= map.lower().size(); pos = ceil_char_boundary(map.lower(), pos + 1)) {
      std::size_t original = map.original_begin(pos);
      ASSERT_GE(original, previous) << text;
      // Mapped positions must never go backwards, and each must fall on a character boundary of
      // the original text.
      ASSERT_EQ(floor_char_boundary(text, original), original) << text;
      previous = original;
      if (pos == map.lower().size()) break;
    }
  }
}

TEST(Properties, AlphabeticAndUppercase) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  // A Han character counts as alphabetic even though it has no letter case.
  EXPECT_TRUE(is_alphabetic(U'\u6771'));
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_TRUE(is_uppercase(U'\u00C9'));
  EXPECT_FALSE(is_uppercase(U'\u01C5'));  // title case
  EXPECT_FALSE(is_uppercase(U'\u6771'));
}

struct CapsCase {
  const char* text;
  bool all_caps;
};

class EveryLetterUppercase : public ::testing::TestWithParam<CapsCase> {};

TEST_P(EveryLetterUppercase, Decides) { EXPECT_EQ(every_letter_uppercase(GetParam().text), GetParam().all_caps); }

// Every letter must be uppercase, so text without letters, including the empty text, counts as all
// caps. Han letters have no case and fail the check, and so does a title-case "ǅ".
INSTANTIATE_TEST_SUITE_P(Cases, EveryLetterUppercase,
                         ::testing::Values(CapsCase{"BEST COFFEE 2024!", true}, CapsCase{"Best Coffee", false},
                                           CapsCase{"2024 - 10/10", true}, CapsCase{"", true},
                                           CapsCase{"\u00C9T\u00C9 \u00C0 PARIS", true},
                                           CapsCase{"TOKYO \u6771\u4EAC", false}, CapsCase{"\u01C5UNGLA", false}));

TEST(WhiteSpace, TrimsAndCountsUnicodeSpace) {
  // The no-break space, tab, ideographic space and newline are all trimmed as white space.
  EXPECT_EQ(trim_white_space("\u00A0\t two words\u3000\n"), "two words");
  EXPECT_EQ(count_words(" one\u2003two\u00A0three  "), 3u);
  EXPECT_EQ(count_words("\xFF\xFE"), 1u);  // ill-formed bytes are not space
  // Any run of Unicode white space collapses to one ASCII space, with the ends trimmed. Text that
  // is only white space gives "".
  EXPECT_EQ(join_words(" \t one\n\n two\u00A0\u2003three  "), "one two three");
  EXPECT_EQ(join_words(" \n "), "");
}

TEST(CharBoundaries, CutsNeverSplitACharacter) {
  std::string text = "a\u20ACb";  // the euro sign takes bytes 1..3
  // Positions 2 and 3 fall inside the euro sign: floor moves back to its first byte, 1, and ceil
  // moves on to 4, just after it.
  EXPECT_EQ(floor_char_boundary(text, 2), 1u);
  EXPECT_EQ(floor_char_boundary(text, 3), 1u);
  EXPECT_EQ(ceil_char_boundary(text, 2), 4u);
  EXPECT_EQ(ceil_char_boundary(text, 4), 4u);
  // A position past the end clamps to the text's size.
  EXPECT_EQ(floor_char_boundary(text, 99), text.size());
  EXPECT_EQ(ceil_char_boundary("\x80\x80\x80\x80\x80", 1), 4u);  // never more than 3 bytes
}

TEST(CharBoundaries, FirstCodePointsCountsCharactersNotBytes) {
  EXPECT_EQ(first_code_points("a\u20ACb", 2), "a\u20AC");
  EXPECT_EQ(first_code_points("ab", 5), "ab");
  std::string long_text;
  for (int i = 0; i < 2500; ++i) long_text += i % 2 ? "\u00E9" : "\U0001F600";
  auto cut = first_code_points(long_text, 2000);
  // The emoji take 4 bytes and "é" takes 2. The first 2000 code points are 1000 of each, so 6000
  // bytes.
  EXPECT_EQ(cut.size(), 1000u * 4 + 1000u * 2);
  EXPECT_EQ(first_code_points("a\xFF\xFE", 2), "a\xFF");  // an ill-formed byte counts as one
}

struct BoundaryCase {
  const char* name;
  std::string text;
  std::size_t pos;
  bool boundary;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class WordBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(WordBoundary, FollowsTheWordRules) {
  const auto& c = GetParam();
  EXPECT_EQ(is_word_boundary(c.text, c.pos), c.boundary);
}

// Word boundaries in these cases: apostrophes split "l'" and "'s" off their words, and hyphens
// split words. Colons, dots, decimal points, thousands commas, digits after letters and
// underscores join. Combining marks, soft hyphens and CR LF never split. Han, kana, Thai, Lao,
// Khmer and Myanmar letters split from each other but not before a dependent vowel sign. A
// position inside a multi-byte character is never a boundary.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordBoundary,
    ::testing::Values(BoundaryCase{"text_start", "cat", 0, true}, BoundaryCase{"text_end", "cat", 3, true},
                      BoundaryCase{"inside_word", "category", 3, false},
                      BoundaryCase{"before_space", "cat food", 3, true},
                      BoundaryCase{"before_possessive_apostrophe", "Google's", 6, true},
                      BoundaryCase{"after_elision_apostrophe", "l'\u00E9t\u00E9", 2, true},
                      BoundaryCase{"typographic_apostrophe", "l\u2019\u00E9t\u00E9", 4, true},
                      BoundaryCase{"colon_inside_word", "foo:bar", 3, false},
                      BoundaryCase{"dot_inside_domain", "example.com", 7, false},
                      BoundaryCase{"dot_at_sentence_end", "coffee. Next", 6, true},
                      BoundaryCase{"hyphen", "well-known", 4, true},
                      BoundaryCase{"decimal_point", "3.14", 1, false},
                      BoundaryCase{"thousands_comma", "1,000", 1, false},
                      BoundaryCase{"letters_and_digits", "mp3", 2, false},
                      BoundaryCase{"underscore", "snake_case", 5, false},
                      BoundaryCase{"before_combining_mark", "e\u0301t\u00E9", 1, false},
                      BoundaryCase{"after_combining_mark_in_word", "e\u0301t", 3, false},
                      BoundaryCase{"soft_hyphen", "super\u00ADman", 5, false},
                      BoundaryCase{"inside_character", "\u00E9t\u00E9", 1, false},
                      BoundaryCase{"han_between_letters", "\u6771\u4EAC\u90FD", 3, true},
                      BoundaryCase{"katakana_between_letters", "\u30B3\u30FC\u30D2\u30FC", 3, true},
                      BoundaryCase{"hiragana_between_letters", "\u3053\u3093", 3, true},
                      BoundaryCase{"thai_between_letters", "\u0E01\u0E32\u0E41", 3, true},
                      BoundaryCase{"thai_before_vowel_mark", "\u0E01\u0E34", 3, false},
                      BoundaryCase{"lao_between_letters", "\u0E81\u0E82", 3, true},
                      BoundaryCase{"khmer_between_letters", "\u1780\u1781", 3, true},
                      BoundaryCase{"khmer_before_vowel_sign", "\u1780\u17B6", 3, false},
                      BoundaryCase{"myanmar_between_letters", "\u1000\u1001", 3, true},
                      BoundaryCase{"myanmar_before_vowel_sign", "\u1000\u102C", 3, false},
                      BoundaryCase{"latin_after_han", "\u6771\u4EAC" "Tower", 6, true},
                      BoundaryCase{"line_break", "a\r\nb", 2, false}));

}  // namespace
}  // namespace tavrin::utils
