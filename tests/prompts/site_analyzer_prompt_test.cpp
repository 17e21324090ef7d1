/*
 * Tests the site analyzer prompt: the fixed instruction text, the prompt that
 * `SiteAnalyzerPrompt::build` assembles from sample posts, how `truncate_content` shortens long
 * post bodies, and how `parse_response` reads a `SiteAnalysis` out of a model reply. The
 * truncation and parsing tests are parameterized, with one named case per edge, and each case's
 * name is what gtest prints. Together they fix the exact bytes sent to the model and which replies
 * are accepted or refused.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/hasher.h"
#include "prompts/site_analyzer.h"

namespace tavrin::prompts {
namespace {

TEST(SiteAnalyzerPrompt, InstructionIsTheFixedText) {
  const auto& prompt = SITE_ANALYZER_PROMPT;
  // The length, line count, both ends and the content hash all pin the instruction exactly, so any
  // edit to the text fails this test until all five values are updated together.
  EXPECT_EQ(prompt.size(), 1378u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 21);
  EXPECT_TRUE(prompt.starts_with("You are analyzing a website to understand its type"));
  EXPECT_TRUE(prompt.ends_with("based on the sample size and content clarity."));
  EXPECT_EQ(pipeline::ContentHasher::hash(prompt), "61d67eb5537a4249693347c854ebee21f634b41faeab54b8bba4d23c485f8f7a");
}

TEST(SiteAnalyzerPrompt, BuildsNumberedBlocks) {
  // The `{}` in the title and in the site name shows that braces pass through literally and are
  // never treated as placeholders.
  std::vector<SamplePost> samples = {{"First {} post", "https://a.example/1/", "post", "Body one."},
                                     {"About", "https://a.example/about/", "page", std::string(1600, 'x')}};
  // The layout is the instruction, a blank line, the site header, then one block per post, each
  // starting on a fresh line and ending with its content plus a newline. The second body of 1600
  // bytes has no sentence end or line break, so it is cut hard to 1500 bytes plus "...".
  std::string expected = std::string(SITE_ANALYZER_PROMPT) + "\n\n=== SITE: My {} Site ===\n\n" +
                         "--- POST 1 ---\nTitle: First {} post\nURL: https://a.example/1/\nType: post\nContent:\n"
                         "Body one.\n" +
                         "\n--- POST 2 ---\nTitle: About\nURL: https://a.example/about/\nType: page\nContent:\n" +
                         std::string(1500, 'x') + "...\n" + "\n\n=== ANALYSIS (JSON only): ===";
  EXPECT_EQ(SiteAnalyzerPrompt::build("My {} Site", samples), expected);
}

struct TruncateCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Lets gtest print a failing case by its name instead of dumping the long text.
void PrintTo(const TruncateCase& c, std::ostream* os) { *os << c.name; }

class TruncateContent : public ::testing::TestWithParam<TruncateCase> {};

// The limit of 1500 is counted in bytes, not characters.
TEST_P(TruncateContent, ShortensToALimitInBytes) { EXPECT_EQ(truncate_content(GetParam().text, 1500), GetParam().expected); }

// Repeats the 11-byte unit until it is long enough, then cuts to exactly `bytes`, so the result
// may end in the middle of a word.
std::string sentences(std::size_t bytes) {  // "Word word. Word word. ..." of `bytes` bytes
  std::string text;
  while (text.size() < bytes) text += "Word word. ";
  text.resize(bytes);
  return text;
}

// Cut points, as the expected values show: text of exactly 1500 bytes is kept unchanged. In
// sentences(2000), 136 units make 1496 bytes, so the last ". " in range has its period at byte
// 1495, and the cut keeps those 1495 bytes. Otherwise the cut falls before the last line break.
// Failing that, it is a hard cut at 1500, stepped back so the two-byte é that would start at byte
// 1500 is not split. A period followed by a letter is no sentence end, so that case gets the hard
// cut of 700 + 1 + 799 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TruncateContent,
    ::testing::Values(
        TruncateCase{"exactly_the_limit", std::string(1500, 'a'), std::string(1500, 'a')},
        TruncateCase{"at_the_last_sentence_end", sentences(2000), sentences(1495) + "..."},
        TruncateCase{"no_sentence_end", std::string(2000, 'a'), std::string(1500, 'a') + "..."},
        TruncateCase{"at_the_last_line_break", std::string(1000, 'a') + "\n" + std::string(1000, 'b'),
                     std::string(1000, 'a') + "..."},
        TruncateCase{"never_inside_a_character", std::string(1499, 'a') + "\u00E9" + std::string(10, 'a'),
                     std::string(1499, 'a') + "..."},
        TruncateCase{"period_without_blank_is_no_sentence_end", std::string(700, 'a') + "." + std::string(1300, 'b'),
                     std::string(700, 'a') + "." + std::string(799, 'b') + "..."}));

// The sentence-end cut keeps its period, so the appended "..." makes four dots.
TEST(TruncateContent, SentenceEndGivesFourDots) {
  std::string text = sentences(2000);
  std::string cut = truncate_content(text, 1500);
  EXPECT_TRUE(cut.ends_with("word...."));
  // The result is at most the limit plus the three appended dots.
  EXPECT_LE(cut.size(), 1503u);
}

const std::string kAnalysisJson =
    R"({"site_type": "blog", "niche": "coffee", "audience": "home baristas", "tone": "casual",
        "themes": ["beans", "brewing"], "content_style": "short guides", "confidence": 0.85})";

// The default matches the 0.85 in `kAnalysisJson`; the cases that change or drop confidence pass
// their own value.
SiteAnalysis expected_analysis(double confidence = 0.85) {
  return {"blog", "coffee", "home baristas", "casual", {"beans", "brewing"}, "short guides", confidence};
}

struct ParseCase {
  const char* name;
  std::string reply;
  std::optional<SiteAnalysis> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseResponse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseResponse, ReadsTheAnalysisOrNothing) {
  EXPECT_EQ(SiteAnalyzerPrompt::parse_response(GetParam().reply), GetParam().expected);
}

// Replaces only the first occurrence, so replacing "{" touches just the object's opening brace.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Accepted: a bare object, surrounding white space, a fence tagged lowercase "json" or untagged
// with anything after it, and prose around an unfenced object. Refused: an unclosed fence, an
// upper-case tag, text inside the fence after the object, and missing or reversed braces. A
// missing confidence reads as 0.0 and an integer is accepted. Null or text confidence, non-array
// or non-text themes, missing or null text fields, duplicate keys, invalid UTF-8 and empty input
// all give nothing. Extra keys, even nested, are ignored, and an object wrapped in an array still
// parses.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseResponse,
    ::testing::Values(
        ParseCase{"bare_object", kAnalysisJson, expected_analysis()},
        ParseCase{"surrounding_white_space", "\n\n  " + kAnalysisJson + " \n", expected_analysis()},
        ParseCase{"json_fence", "```json\n" + kAnalysisJson + "\n```", expected_analysis()},
        ParseCase{"bare_fence", "```\n" + kAnalysisJson + "\n```", expected_analysis()},
        ParseCase{"text_after_the_closing_fence", "```json\n" + kAnalysisJson + "\n```\nHope it helps.",
                  expected_analysis()},
        ParseCase{"prose_around_the_object", "Here you go: " + kAnalysisJson + " Anything else?", expected_analysis()},
        ParseCase{"unclosed_fence", "```json\n" + kAnalysisJson, std::nullopt},
        ParseCase{"capital_language_tag", "```JSON\n" + kAnalysisJson + "\n```", std::nullopt},
        ParseCase{"text_after_the_object_inside_the_fence", "```json\n" + kAnalysisJson + "\nDone.\n```", std::nullopt},
        ParseCase{"no_braces", "I cannot tell.", std::nullopt},
        ParseCase{"braces_reversed", "} nothing {", std::nullopt},
        ParseCase{"no_confidence", replace(kAnalysisJson, ", \"confidence\": 0.85", ""), expected_analysis(0.0)},
        ParseCase{"integer_confidence", replace(kAnalysisJson, "0.85", "1"), expected_analysis(1.0)},
        ParseCase{"null_confidence", replace(kAnalysisJson, "0.85", "null"), std::nullopt},
        ParseCase{"text_confidence", replace(kAnalysisJson, "0.85", "\"high\""), std::nullopt},
        ParseCase{"themes_as_one_text", replace(kAnalysisJson, "[\"beans\", \"brewing\"]", "\"beans\""), std::nullopt},
        ParseCase{"theme_not_a_text", replace(kAnalysisJson, "\"brewing\"", "3"), std::nullopt},
        ParseCase{"missing_niche", replace(kAnalysisJson, "\"niche\": \"coffee\", ", ""), std::nullopt},
        ParseCase{"null_tone", replace(kAnalysisJson, "\"casual\"", "null"), std::nullopt},
        ParseCase{"duplicate_key", replace(kAnalysisJson, "{", "{\"niche\": \"tea\", "), std::nullopt},
        ParseCase{"extra_keys", replace(kAnalysisJson, "{", "{\"language\": \"en\", \"extra\": {\"a\": [1]}, "),
                  expected_analysis()},
        ParseCase{"invalid_utf8", replace(kAnalysisJson, "coffee", "caf\xC3"), std::nullopt},
        ParseCase{"array", "[" + kAnalysisJson + "]", expected_analysis()},
        ParseCase{"empty", "", std::nullopt}));

TEST(ParseResponse, SeveralMegabytes) {
  std::string huge_theme(4'000'000, 'x');
  // A four-million-byte theme must come through whole rather than being cut or refused.
  auto analysis = SiteAnalyzerPrompt::parse_response(replace(kAnalysisJson, "\"brewing\"", "\"" + huge_theme + "\""));
  ASSERT_TRUE(analysis);
  EXPECT_EQ(analysis->themes.back().size(), huge_theme.size());
  // Five million nested opening braces must be refused and not parsed as an analysis.
  EXPECT_FALSE(SiteAnalyzerPrompt::parse_response(std::string(5'000'000, '{') + "}"));
}

}  // namespace
}  // namespace tavrin::prompts
