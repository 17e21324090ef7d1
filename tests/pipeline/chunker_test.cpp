#include <gtest/gtest.h>

#include "pipeline/chunker.h"

namespace tavrin::pipeline::chunker {
namespace {

// `bytes` bytes of words ("w0001 w0002 ..."), no white space at either end.
std::string words(std::size_t bytes, char tag = 'w') {
  std::string out;
  for (std::size_t n = 1; out.size() < bytes; ++n) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(tag);
    out.append(std::to_string(n));
  }
  out.resize(bytes);
  if (out.back() == ' ') out.back() = tag;
  return out;
}

std::vector<std::size_t> sizes(const std::vector<Chunk>& pieces) {
  std::vector<std::size_t> out;
  for (const auto& piece : pieces) out.push_back(piece.content.size());
  return out;
}

std::vector<std::optional<std::string>> headings(const std::vector<Chunk>& pieces) {
  std::vector<std::optional<std::string>> out;
  for (const auto& piece : pieces) out.push_back(piece.heading);
  return out;
}

void expect_numbered_and_counted(const std::vector<Chunk>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].chunk_index, i);
    EXPECT_EQ(pieces[i].word_count, Chunker::count_words(pieces[i].content));
    EXPECT_EQ(pieces[i].token_count, Chunker::estimate_tokens(pieces[i].content));
  }
}

const Chunker kChunker{};                              // 100 / 2000 / 0.15, as processing uses
const Chunker kNoOverlap{100, 2000, 0.0F};

TEST(ChunkerWords, CountsRunsOfNonWhiteSpaceAndEstimatesTokensInSinglePrecision) {
  EXPECT_EQ(Chunker::count_words("one  two\tthree\nfour"), 4U);
  EXPECT_EQ(Chunker::count_words(""), 0U);
  EXPECT_EQ(Chunker::count_words(" \n\t "), 0U);
  EXPECT_EQ(Chunker::count_words("a\xC2\xA0" "b\xE3\x80\x80" "c"), 3U);  // no-break and ideographic spaces
  EXPECT_EQ(Chunker::count_words("a\xE2\x80\x8B" "b"), 1U);              // zero-width space is not white space
  struct Case {
    std::size_t words;
    std::size_t tokens;
  };
  // 90 and 170 words: single precision gives 116 and 220 where double would give 117 and 221.
  for (Case c : std::vector<Case>{{0, 0}, {1, 1}, {3, 3}, {4, 5}, {7, 9}, {10, 13}, {90, 116}, {170, 220}}) {
    std::string text;
    for (std::size_t i = 0; i < c.words; ++i) text += "w ";
    EXPECT_EQ(Chunker::estimate_tokens(text), c.tokens) << c.words << " words";
  }
}

TEST(ChunkerHeadings, DetectsAtxAndUnderlinedHeadings) {
  struct Case {
    std::string text;
    std::vector<HeadingInfo> expected;
  };
  std::vector<Case> cases{
      {"# Title", {{"Title", 0, 1}}},
      {"#Word", {{"Word", 0, 1}}},
      {"   ###   Spaced ###  ", {{"Spaced", 0, 3}}},
      {"### Only three ###", {{"Only three", 0, 3}}},
      {"#### x ##\t", {{"x", 0, 4}}},
      {"## Learn C #", {{"Learn C", 0, 2}}},
      {"## C#", {{"C#", 0, 2}}},
      {"## #", {{"#", 0, 2}}},
      {"## Trailing  ", {{"Trailing  ", 0, 2}}},
      {"###### Six", {{"Six", 0, 6}}},
      {"####### Seven", {}},
      {"##", {}},
      {"## \t", {}},
      {"Intro\n# A\ntext\n## B", {{"A", 1, 1}, {"B", 3, 2}}},
      {"Title\n==", {{"Title", 0, 1}}},
      {"  Title \n  ---  ", {{"Title ", 0, 2}}},
      {"Title\r\n==\r\n", {{"Title", 0, 1}}},
      {"Title\n=", {}},
      {"Title\n-", {}},
      {"Title\n=-=", {}},
      {"-x\n--", {}},
      {"=x\n==", {}},
      {"Title", {}},
      {"\n==", {}},
      {"####### x\n==", {}},  // a "#" line is never an underlined heading
  };
  for (const auto& c : cases) EXPECT_EQ(Chunker::detect_headings(c.text), c.expected) << c.text;
}

TEST(ChunkerHeadings, ClosingHashesComeOffHeadingLinesOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  std::vector<Case> cases{
      {"### Title ###\nbody", "### Title\nbody"},
      {"  ### Title ###  \r\nbody ##\r\n", "  ### Title\r\nbody ##\r\n"},
      {"intro\n\n#### Deep ####\n\ntext\n###### Six ######", "intro\n\n#### Deep\n\ntext\n###### Six"},
      {"####### Seven ###\n## C#\n## #\nplain ###", "####### Seven ###\n## C#\n## #\nplain ###"},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Chunker::without_closing_hashes(c.text), c.expected) << c.text;
}

TEST(Chunker, EmptyTextGivesNoPieces) { EXPECT_TRUE(kChunker.chunk("").empty()); }

TEST(Chunker, TextWithoutHeadingsOrShortTextIsOnePieceUnchanged) {
  std::string long_text = "\n  " + words(1500) + "\n\n" + words(1500, 'x') + "\n\n" + words(1500, 'y') + "  \n";
  std::string short_text = "## Heading\n\nshort body\n";
  for (const std::string& text : {long_text, short_text}) {
    auto pieces = kChunker.chunk(text);
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0].content, text);
    EXPECT_EQ(pieces[0].heading, std::nullopt);
    expect_numbered_and_counted(pieces);
  }
}

TEST(Chunker, SingleLevelOneHeadingIsPackedBySizeWithoutHeadings) {
  std::string text = "# Title\n\n" + words(1500) + "\n\n" + words(600, 'x') + "\n";
  auto pieces = kChunker.chunk(text);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[0].content, "# Title\n\n" + words(1500));
  EXPECT_EQ(pieces[1].content, words(600, 'x'));  // no overlap on this path
  EXPECT_EQ(headings(pieces), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  expect_numbered_and_counted(pieces);
}

TEST(Chunker, TwoLevelOneHeadingsSplitAndDeeperHeadingsStayInTheirSection) {
  std::string one = "# One\n" + words(120) + "\n#### Detail\n" + words(50, 'd');
  std::string two = "# Two\n" + words(120, 'x');
  auto pieces = kChunker.chunk(one + "\n" + two);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[0].content, one);
  EXPECT_EQ(pieces[1].content, two);
  EXPECT_EQ(headings(pieces), (std::vector<std::optional<std::string>>{"One", "Two"}));
}

TEST(Chunker, SectionLengthThresholds) {
  // Section = "## A\n" + body + "\n" (the blank line before the next heading).
  auto text_with_section = [](std::size_t section_bytes) {
    return "## A\n" + words(section_bytes - 6) + "\n\n## Z\n" + words(150, 'z');
  };
  struct Case {
    std::size_t section;
    std::vector<std::size_t> piece_sizes;
  };
  for (Case c : std::vector<Case>{{99, {155}}, {100, {100, 155}}, {2000, {2000, 155}}}) {
    auto pieces = kNoOverlap.chunk(text_with_section(c.section));
    EXPECT_EQ(sizes(pieces), c.piece_sizes) << c.section;
    EXPECT_EQ(pieces.back().heading, "Z");
    if (c.piece_sizes.size() == 2) {
      EXPECT_EQ(pieces[0].heading, "A");
    }
    expect_numbered_and_counted(pieces);
  }
  // A section of 100..2000 bytes is kept untrimmed, with its final line feed.
  EXPECT_EQ(kNoOverlap.chunk(text_with_section(100))[0].content.back(), '\n');
  // 2001 bytes: packed by size, so the piece is trimmed, and it keeps the heading.
  auto pieces = kNoOverlap.chunk(text_with_section(2001));
  EXPECT_EQ(sizes(pieces), (std::vector<std::size_t>{2000, 155}));
  EXPECT_EQ(pieces[0].heading, "A");

  // A long section becomes several pieces, each with the section's heading.
  std::string text = "### Long\n" + words(1500) + "\n\n" + words(1500, 'x') + "\n\n" + words(1500, 'y');
  pieces = kNoOverlap.chunk(text);
  EXPECT_EQ(sizes(pieces), (std::vector<std::size_t>{9 + 1500, 1500, 1500}));
  EXPECT_EQ(headings(pieces), (std::vector<std::optional<std::string>>{"Long", "Long", "Long"}));
  expect_numbered_and_counted(pieces);
}

TEST(Chunker, PreambleIsTrimmedAndKeptFromHundredBytes) {
  for (std::size_t preamble : {99U, 100U}) {
    std::string text = "  \n " + words(preamble) + " \n\n## A\n" + words(200);
    auto pieces = kNoOverlap.chunk(text);
    if (preamble == 99) {
      EXPECT_EQ(sizes(pieces), (std::vector<std::size_t>{205}));
      EXPECT_EQ(pieces[0].heading, "A");
    } else {
      ASSERT_EQ(pieces.size(), 2U);
      EXPECT_EQ(pieces[0].content, words(100));
      EXPECT_EQ(pieces[0].heading, std::nullopt);
      EXPECT_EQ(pieces[1].heading, "A");
    }
    expect_numbered_and_counted(pieces);
  }
}

TEST(Chunker, OverlapTakesTheTextAfterTheFirstBlankLineOfTheLastWindow) {
  // Piece 0's last 300 bytes hold the blank line before its 150-byte tail.
  std::string tail = words(150, 't');
  std::string a = "## A\n" + words(400) + "\n\n" + tail;
  std::string b = "## B\n" + words(200, 'b');
  std::string c = "## C\n" + words(120, 'c');
  auto pieces = kChunker.chunk(a + "\n" + b + "\n" + c);
  ASSERT_EQ(pieces.size(), 3U);
  EXPECT_EQ(pieces[0].content, a);
  EXPECT_EQ(pieces[1].content, tail + "\n\n" + b);
  // Piece 1, as it was before its own overlap, has no blank line in its last 300 bytes.
  EXPECT_EQ(pieces[2].content, c);
  expect_numbered_and_counted(pieces);
  EXPECT_EQ(pieces[1].word_count, Chunker::count_words(tail) + Chunker::count_words(b));
  EXPECT_EQ(kNoOverlap.chunk(a + "\n" + b + "\n" + c)[1].content, b);

  // A previous piece of 300 bytes or less gives nothing.
  std::string short_a = "## A\n" + words(100) + "\n\n" + words(100, 't');
  ASSERT_LE(short_a.size(), 300U);
  pieces = kChunker.chunk(short_a + "\n" + b);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[1].content, b);

  // A cut inside a multi-byte character moves forward to the next character: the window
  // starts on the second byte of the "é".
  std::string accented = "## A\n" + words(400) + "\n\n\xC3\xA9\n\nend " + words(293, 'e');
  pieces = kChunker.chunk(accented + "\n" + b);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[1].content, "end " + words(293, 'e') + "\n\n" + b);

  // The window is overlap_ratio × max_chunk_chars: 0.5 × 400 = 200 bytes reach the blank
  // line before the 120-byte tail, 0.25 × 400 = 100 bytes do not.
  std::string p = "## P\n" + words(150) + "\n\n" + words(120, 't');
  pieces = Chunker{100, 400, 0.5F}.chunk(p + "\n" + b);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[1].content, words(120, 't') + "\n\n" + b);
  pieces = Chunker{100, 400, 0.25F}.chunk(p + "\n" + b);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[1].content, b);
}

TEST(ChunkerBySize, PacksParagraphsWithoutCountingSeparators) {
  struct Case {
    std::vector<std::size_t> paragraphs;
    std::vector<std::size_t> pieces;
  };
  std::vector<Case> cases{
      {{1500, 600}, {1500, 600}},
      {{1500, 500}, {2002}},
      {{1950, 60, 1990}, {1950 + 2 + 60, 1990}},
      {{1500, 1000, 40}, {1500, 1000 + 2 + 40}},
      {{1500, 1990, 40}, {1500, 1990 + 2 + 40}},  // a short last buffer joins the last piece
      {{40}, {40}},
      {{40, 1990}, {40, 1990}},  // a short buffer with no piece before it stands alone
      {{2500}, {2500}},          // a paragraph is never cut
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::string text;
    char tag = 'a';
    for (std::size_t size : c.paragraphs) text += "  " + words(size, tag++) + " \n\n\n";
    auto pieces = kChunker.chunk_by_size(text);
    EXPECT_EQ(sizes(pieces), c.pieces) << text.size();
    for (const auto& piece : pieces) EXPECT_EQ(piece.heading, std::nullopt);
    expect_numbered_and_counted(pieces);
  }
}

}  // namespace
}  // namespace tavrin::pipeline::chunker
