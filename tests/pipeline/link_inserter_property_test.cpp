// Properties of every insertion the link inserter makes, over the golden HTML corpus and
// over generated HTML full of the constructs that trip text matching: removing the
// inserted tags gives back the original bytes, the document's text (as an HTML5 parser
// reads it) is unchanged, and the new link is a real link element of the parsed tree,
// outside every other link and every element whose text must not be linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "parser/document.h"
#include "parser/selector.h"
#include "pipeline/link_inserter.h"
#include "utils/unicode.h"

namespace tavrin::pipeline {
namespace {

namespace fs = std::filesystem;

const std::string kUrl = "https://tavrin.test/?p=1&q=\"2\"";
const std::string kOpening = "<a href=\"" + LinkInserter::escape_html_attr(kUrl) + "\">";

std::vector<std::string> corpus() {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(fs::path(TAVRIN_SOURCE_DIR) / "tests/pipeline/markdown_corpus")) {
    if (entry.path().extension() == ".html") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> documents;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    documents.push_back(text.str());
  }
  return documents;
}

std::string text_of(std::string_view html) { return parser::Document::parse_fragment(html).root().text_content(); }

bool inside_forbidden_element(parser::Node node) {
  static const std::set<std::string> forbidden = {"a",        "code",   "pre",   "script", "style", "textarea",
                                                  "title",    "button", "select", "svg",   "math",  "template",
                                                  "noscript", "iframe", "xmp"};
  for (parser::Node up = node.parent(); up; up = up.parent()) {
    if (up.is_element() && forbidden.contains(up.tag_name())) return true;
  }
  return false;
}

// Checks one insertion; returns how many it checked (for the test's own sanity check).
void check_insertion(const std::string& html, const std::string& keyword, std::size_t occurrence,
                     const std::string& label) {
  SCOPED_TRACE(label + " keyword '" + keyword + "' occurrence " + std::to_string(occurrence));
  auto linked = LinkInserter::insert_link(html, keyword, kUrl, occurrence);
  ASSERT_TRUE(linked) << linked.error();

  // Removing the opening and closing tag gives back the original, byte for byte.
  std::size_t at = linked->find(kOpening);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(linked->substr(0, at), html.substr(0, at));
  std::string rest = linked->substr(at + kOpening.size());
  std::size_t close = rest.find("</a>");
  ASSERT_NE(close, std::string::npos);
  std::string inner = rest.substr(0, close);
  ASSERT_EQ(inner + rest.substr(close + 4), html.substr(at));
  EXPECT_EQ(utils::to_lower(inner), utils::to_lower(keyword));

  // The parsed text is the same, and the new link is a link of its own.
  EXPECT_EQ(text_of(*linked), text_of(html));
  auto document = parser::Document::parse_fragment(*linked);
  auto links = parser::select_all(document.root(), "a");
  auto original_links = parser::select_all(parser::Document::parse_fragment(html).root(), "a");
  EXPECT_EQ(links.size(), original_links.size() + 1);
  int ours = 0;
  for (parser::Node link : links) {
    if (link.attribute("href") != kUrl) continue;
    ++ours;
    EXPECT_FALSE(inside_forbidden_element(link));
    EXPECT_EQ(link.text_content(), text_of(inner));
  }
  EXPECT_EQ(ours, 1);
}

// Checks every linkable occurrence of `keyword` (the first 12) and the one past the end.
void check_keyword(const std::string& html, const std::string& keyword, const std::string& label,
                   std::size_t& checked) {
  std::size_t count = LinkInserter::count_linkable_occurrences(html, keyword);
  for (std::size_t occurrence = 1; occurrence <= std::min<std::size_t>(count, 12); ++occurrence) {
    check_insertion(html, keyword, occurrence, label);
    ++checked;
  }
  auto beyond = LinkInserter::insert_link(html, keyword, kUrl, count + 1);
  EXPECT_FALSE(beyond) << label << " '" << keyword << "'";
}

// Words and two-word phrases of the document's text, and a few words of its markup.
std::vector<std::string> keywords_of(const std::string& html) {
  std::set<std::string> keywords = {"href", "class", "div", "amp", "nbsp", "p", "a"};
  std::istringstream words(text_of(html));
  std::string word, previous;
  while (words >> word) {
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back()))) word.pop_back();
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.front()))) word.erase(0, 1);
    if (word.empty()) continue;
    keywords.insert(word);
    if (!previous.empty()) keywords.insert(previous + " " + word);
    previous = word;
  }
  return {keywords.begin(), keywords.end()};
}

TEST(LinkInserterProperties, CorpusInsertionsChangeOnlyTheInsertionPoint) {
  auto documents = corpus();
  ASSERT_GE(documents.size(), 20u);
  std::size_t checked = 0;
  for (std::size_t d = 0; d < documents.size(); ++d) {
    for (const auto& keyword : keywords_of(documents[d])) {
      check_keyword(documents[d], keyword, "corpus " + std::to_string(d), checked);
    }
  }
  EXPECT_GT(checked, 2000u);
}

// Pieces of generated documents: text with the vocabulary in many forms, inline and block
// markup, links in every spelling, and every place where a link must not go.
const std::vector<std::string> kPieces = {
    "coffee beans ", "Coffee ", "COFFEE ", "caf\u00E9 ", "CAF\u00C9 ", "tea, ", "coffeehouse ", "coffee's ",
    "l\u2019\u00E9t\u00E9 ", "Tips &amp; tricks ", "&nbsp;", "&eacute;", "&amp ", "coffee&#8217;s ", " ",
    "\n", "https://coffee.example/coffee ", "[button text=\"coffee\"]", "[/coffee]", "a < b ", "x > y ",
    "5 \u212Am ", "\u0394\u03A1\u039F\u039C\u039F\u03A3 ", "\u6771\u4EAC\u30BF\u30EF\u30FC ", "<b>", "</b>",
    "<em>", "</em>", "<span class=\"coffee\">", "</span>", "<a href=\"/c\">", "</a>", "<A HREF=/c>", "</A>",
    "<a>", "<code>", "</code>", "<p>", "</p>", "<div title=\"a > coffee\">", "</div>", "<br>", "<h2>", "</h2>",
    "<ul><li>", "</li></ul>", "<pre>", "</pre>", "<table><tr><td>", "</td></tr></table>", "<!-- coffee -->",
    "<!-- wp:paragraph {\"a\":\"coffee\"} -->", "<script>coffee('<p>')</script>", "<style>.coffee{}</style>",
    "<textarea>coffee</textarea>", "<img alt='coffee > tea' src=x>", "<svg><text>coffee</text></svg>",
    "<button>coffee</button>", "<blockquote>", "</blockquote>", "<strong>", "</strong>",
};
const std::vector<std::string> kTails = {"", "", "", "<!-- coffee", "<b title=\"coffee", "<a href=x>coffee beans"};
const std::vector<std::string> kKeywords = {
    "coffee",   "coffee beans",     "caf\u00E9",          "tea",   "beans",  "tips", "amp", "tips &amp; tricks",
    "\u00E9t\u00E9", "coffeehouse", "5\u212Am",           "5km",   "\u03B4\u03C1\u03BF\u03BC\u03BF\u03C2",
    "\u30BF\u30EF\u30FC", "\u6771\u4EAC", "b",             "x",     "coffee's"};

TEST(LinkInserterProperties, GeneratedInsertionsChangeOnlyTheInsertionPoint) {
  std::mt19937 random(2024);
  std::size_t checked = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string html;
    std::size_t pieces = 3 + random() % 40;
    for (std::size_t i = 0; i < pieces; ++i) html += kPieces[random() % kPieces.size()];
    html += kTails[random() % kTails.size()];
    for (const auto& keyword : kKeywords) check_keyword(html, keyword, "generated " + html, checked);
  }
  EXPECT_GT(checked, 3000u);
}

// Hostile inputs stay correct (their speed is measured in bench/link_inserter_bench).
TEST(LinkInserterProperties, HostileInputs) {
  std::string repeated;
  for (int i = 0; i < 2'000'000; ++i) repeated += "word ";  // 10 MB of one word
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(repeated, "word"), 2'000'000u);
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(repeated, "WORD word"), 1'000'000u);
  auto last = LinkInserter::insert_link(repeated, "word", kUrl, 2'000'000);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->ends_with(kOpening + "word</a> "));

  std::string unclosed_comment = "<p>word</p><!--" + repeated;
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(unclosed_comment, "word"), 1u);
  std::string unclosed_tag = "<p>word</p><img alt=\"" + repeated;
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(unclosed_tag, "word"), 1u);
  std::string unclosed_script = "<p>word</p><script>" + repeated;
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(unclosed_script, "word"), 1u);

  std::string deep;
  for (int i = 0; i < 200'000; ++i) deep += "<div><b>";
  deep += "word";
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(deep, "word"), 1u);

  std::string open_elements;  // more open elements than real content ever has
  for (int i = 0; i < 5'000; ++i) open_elements += "<code>";
  for (int i = 0; i < 5'000; ++i) open_elements += "</code>";
  EXPECT_EQ(LinkInserter::count_linkable_occurrences("word " + open_elements + " word", "word"), 1u);

  std::string brackets(1'000'000, '[');
  brackets += "x word";
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(brackets, "word"), 1u);
  std::string shortcodes;
  for (int i = 0; i < 200'000; ++i) shortcodes += "[a b ";
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(shortcodes + "word", "word"), 1u);
  std::string ampersands;
  for (int i = 0; i < 500'000; ++i) ampersands += "&a&#1";
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(ampersands + " word", "word"), 1u);

  std::string letters(5'000'000, 'a');  // a long keyword over a run that matches everywhere
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(letters, std::string(1000, 'a')), 0u);
  std::string marks = "word";
  for (int i = 0; i < 1'000'000; ++i) marks += "\u0301";
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(marks, "word"), 0u);
}

}  // namespace
}  // namespace tavrin::pipeline
