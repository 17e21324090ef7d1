/*
 * Tests the keyword-context helpers. `extract_context` cuts out the paragraph around a keyword and
 * windows it with dots when it is too long. `extract_context_simple` windows the whole text, and
 * `snippet_around` works from a given byte span. `filler` builds predictable word text of an exact
 * length, so every expected byte offset can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "utils/text.h"

namespace tavrin::utils {
namespace {

// `count` bytes of filler words.
std::string filler(std::size_t count, char letter = 'w') {
  std::string text;
  while (text.size() < count) text += text.size() % 6 == 5 ? ' ' : letter;
  text.resize(count);
  return text;
}

struct ContextCase {
  const char* name;
  std::string text;
  std::string keyword;
  std::optional<std::string> expected;
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class ExtractContext : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ExtractContext, CutsTheParagraph) {
  const auto& c = GetParam();
  // Every table case uses a window of 100 bytes on each side of the keyword.
  EXPECT_EQ(extract_context(c.text, c.keyword, 100), c.expected);
}

// A 200-byte paragraph "…keyword…" with the keyword in its middle.
std::string paragraph_of(std::size_t size) {
  // The head is 91 bytes and the keyword 7, and the tail fills the rest. paragraph_of(200) is 91 +
  // 7 + 102 bytes, with the keyword at bytes 91..98.
  std::string head = filler(90) + " ";
  std::string tail = " " + filler(size - head.size() - 1 - 7);
  return head + "Keyword" + tail;
}

// For 201 bytes the keyword ends at 98, and the window ends at 98 + 100 = 198 while its start
// clamps to 0. The result is the first 198 bytes with dots on both sides. Near the start, the
// result is "Keyword " plus 99 filler bytes, which are the 107 bytes up to 7 + 100. Headings end a
// paragraph unless the keyword is on the heading line or the heading opens the text. A blank line
// ends a paragraph before any heading does.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractContext,
    ::testing::Values(
        ContextCase{"absent", "Some text.", "missing", std::nullopt},
        ContextCase{"empty_keyword", "Some text.", "", std::nullopt},
        ContextCase{"any_letter_case", "First.\n\n  The COFFEE beans.  \n\nLast.", "coffee", "The COFFEE beans."},
        ContextCase{"paragraph_of_200_bytes_is_whole", "x\n\n" + paragraph_of(200) + "\n\ny", "keyword",
                    paragraph_of(200)},
        ContextCase{"paragraph_of_201_bytes_is_windowed", "x\n\n" + paragraph_of(201) + "\n\ny", "keyword",
                    "..." + paragraph_of(201).substr(0, 198) + "..."},
        ContextCase{"keyword_near_paragraph_start", "Intro.\n\nKeyword " + filler(300), "keyword",
                    "...Keyword " + filler(99) + "..."},
        ContextCase{"line_after_heading", "Intro\n## Heading\nThe keyword line.\nMore.", "keyword",
                    "The keyword line.\nMore."},
        ContextCase{"keyword_on_heading_line", "Intro\n## Keyword heading\nBody.", "keyword",
                    "## Keyword heading\nBody."},
        ContextCase{"heading_at_text_start_stays", "# Title\nThe keyword line.", "keyword",
                    "# Title\nThe keyword line."},
        ContextCase{"blank_line_beats_heading", "A\n# H\nB\n\nThe keyword.\n# Next\nC\n\nD", "keyword",
                    "The keyword.\n# Next\nC"},
        ContextCase{"heading_ends_paragraph_without_blank_line", "The keyword.\n# Next\nC", "keyword",
                    "The keyword."},
        ContextCase{"kelvin_sign_before_keyword", "\u212A\u212A\u212A caf\u00E9 noir", "CAF\u00C9",
                    "\u212A\u212A\u212A caf\u00E9 noir"}));

TEST(ExtractContext, WindowEdgesWidenToWholeCharacters) {
  // The keyword spans bytes 101..108; with window 50 the edges 51 and 158 fall on the
  // second bytes of the two "é".
  std::string text = filler(50) + "\u00E9" + filler(48) + " keyword " + filler(48) + "\u00E9" + filler(300);
  ASSERT_EQ(text.substr(101, 7), "keyword");
  auto context = extract_context(text, "keyword", 50);
  ASSERT_TRUE(context);
  // Widening moves the start back from 51 to 50, the first "é"'s lead byte. It moves the end on
  // from 158 to 159, just past the second "é".
  EXPECT_EQ(*context, "..." + text.substr(50, 159 - 50) + "...");
}

TEST(ExtractContext, LengthChangingLowerCaseKeepsTheRightWords) {
  // Each Kelvin sign (3 bytes) lowers to "k" (1 byte): positions taken from the
  // lower-case copy would cut 2 bytes early per sign.
  auto text_with = [](const std::string& sign) {
    return std::string(60, ' ') + sign + sign + sign + sign + " " + filler(150) + " target word " + filler(150);
  };
  auto context = extract_context(text_with("\u212A"), "TARGET", 10);
  ASSERT_TRUE(context);
  // The same text with ASCII "K", whose lowering keeps its length, must give the same context.
  EXPECT_EQ(*context, extract_context(text_with("K"), "TARGET", 10));
  // Ten bytes before "target" are "ww wwwww" and two spaces, because filler(150) ends in a space.
  // Ten bytes after it are " word wwww".
  EXPECT_EQ(*context, "...ww wwwww  target word wwww...");
}

TEST(ExtractContextSimple, WindowsTheWholeTextWithDots) {
  // The text is trimmed inside the window, and dots are added on both sides even when the whole
  // text fits. In the second call, window 3 takes bytes 2..15, and the blank lines are trimmed
  // away instead of ending a paragraph.
  EXPECT_EQ(extract_context_simple("  short keyword text ", "KEYWORD", 100), "...short keyword text...");
  EXPECT_EQ(extract_context_simple("a\n\nb keyword c\n\nd", "keyword", 3), "...b keyword c...");
  EXPECT_EQ(extract_context_simple("nothing here", "keyword", 100), std::nullopt);
  std::string text = filler(300) + " keyword " + filler(300);
  auto context = extract_context_simple(text, "keyword", 20);
  ASSERT_TRUE(context);
  // The keyword sits at bytes 301..308, so window 20 covers bytes 281..328, which is 47 bytes.
  EXPECT_EQ(*context, "..." + std::string(trim_white_space(text.substr(281, 47))) + "...");
}

TEST(SnippetAround, UsesTheGivenOccurrence) {
  std::string text = "keyword one, then keyword two";
  // The span {18, 25} is the second "keyword". Window 5 reaches back to "then " and forward to the
  // text's end.
  EXPECT_EQ(snippet_around(text, {18, 25}, 5), "...then keyword two...");
}

}  // namespace
}  // namespace tavrin::utils
