// Hostile and broken HTML: every input converts without crashing, and the output stays
// proportional to the input. (Time per megabyte is measured in bench/markdown.)
#include <gtest/gtest.h>

#include <random>

#include "pipeline/markdown.h"
#include "utils/utf8.h"

namespace tavrin::pipeline {
namespace {

// Reserves the full size once, so the megabyte-scale inputs below are built without repeated
// reallocation.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// An empty must_contain means only the size and UTF-8 checks apply to that case.
struct Case {
  std::string name;
  std::string html;
  std::string must_contain;  // text that survives the conversion
};

// Depths and counts run into the tens of thousands, so a converter that recursed once per element
// or copied per level would show it here. For the two cases with empty must_contain, no particular
// text is required to survive.
std::vector<Case> hostile_inputs() {
  return {
      {"200k nested divs", repeat("<div>", 200000) + "deep text" + repeat("</div>", 200000), "deep text"},
      {"100k nested blockquotes and lists",
       repeat("<blockquote><ul><li>", 30000) + repeat("<p>line</p>", 1000) + "quoted end", "quoted end"},
      {"100k unclosed formatting elements", repeat("<b id=x><i>", 50000) + "styled", "styled"},
      {"unclosed anchors and tables", repeat("<a href=/x><table><tr><td>", 20000) + "cell text", "cell text"},
      {"a megabyte of '<' without '>'", repeat("<", 1 << 20) + " after", "after"},
      {"unclosed noise elements", repeat("<div class=\"sidebar\"><nav><script>", 30000) + "tail", ""},
      {"noise start tags without ends", repeat("<p class=\"menu widget comments\">x", 40000), "x"},
      {"unterminated comment", "<p>before</p><!-- " + repeat("-", 100000), "before"},
      {"invalid UTF-8", "<p>ok \xFF\xFE \xC3 \xE2\x82 \xF0\x9F\x98</p><p class=\"\xC5\">\xED\xA0\x80 end</p>", "end"},
      {"NUL bytes", std::string("<p>a\0b</p>\0<h2>\0</h2>", 21), "a"},
      {"link around many blocks",
       "<a href=\"/" + repeat("x", 100000) + "\">" + repeat("<p>para</p>", 20000) + "</a>", "para"},
      {"wide and long table",
       "<table><tr>" + repeat("<td>h</td>", 20000) + "</tr>" + repeat("<tr><td>r</td></tr>", 20000) + "</table>",
       "| r |"},
      {"deep headings and code", repeat("<h2><pre><code>", 20000) + "x", ""},
      {"a frameset document", "<frameset><frame src=a></frameset><p>text</p>", "text"},
      {"a huge single text node", "<p>" + repeat("word ", 400000) + "</p>", "word word"},
  };
}

// The bound is linear: a 10-byte input may give at most 4 × 10 + 64 = 104 bytes. The constant lets
// very short inputs grow by a fixed margin.
TEST(MarkdownRobustness, HostileInputsConvertWithBoundedOutput) {
  for (const auto& c : hostile_inputs()) {
    std::string markdown = HtmlToMarkdown::convert(c.html);
    EXPECT_LE(markdown.size(), 4 * c.html.size() + 64) << c.name;
    // The output must be valid UTF-8 even for the case whose input holds stray and truncated
    // multi-byte sequences.
    EXPECT_TRUE(utils::is_valid_utf8(markdown)) << c.name;
    if (!c.must_contain.empty()) {
      EXPECT_NE(markdown.find(c.must_contain), std::string::npos) << c.name;
    }
  }
}

// Random soup of tags, attributes, entities and text: never crashes, always valid UTF-8.
TEST(MarkdownRobustness, RandomTagSoupConverts) {
  // Besides tags, the pieces include text that reads as Markdown ("# ", "==\n", "---\n",
  // backquotes, "|"), lone angle brackets and an invalid byte, so escaping and tidying meet
  // hostile text too.
  const std::vector<std::string> pieces{
      "<p>", "</p>", "<div class=\"content\">", "<div class=\"sidebar\">", "</div>", "<ul>", "<ol start=3>", "<li>",
      "</li>", "</ul>", "<table>", "<tr>", "<td>", "</td>", "<th>", "</table>", "<a href=\"/x\">", "</a>", "<b>",
      "</b>", "<em>", "<code>", "</code>", "<pre>", "</pre>", "<h1>", "<h2>", "<h3>", "</h2>", "<blockquote>",
      "</blockquote>", "<br>", "<hr>", "<img src=/i.png alt=\"a\">", "<script>", "</script>", "<style>", "<nav>",
      "</nav>", "<!--", "-->", "<![CDATA[", "<svg>", "<math>", "<template>", "</template>", "<article>", "<main>",
      "&amp;", "&#x0;", "&nbsp;", "&#128512;", "text ", "# ", "==\n", "---\n", "\r\n", "`", "|", "\xC3\xA9",
      "\xFF", "<", ">", "\"", "[shortcode]", "<select><option>", "<form>", "<frameset>", "<plaintext>"};
  // The fixed seed makes all 300 rounds the same on every run, so a failure reproduces with the
  // HTML printed beside it.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Each document joins between 1 and 400 randomly picked pieces.
  std::uniform_int_distribution<std::size_t> length(1, 400);
  for (int round = 0; round < 300; ++round) {
    std::string html;
    for (std::size_t i = length(random); i > 0; --i) html += pieces[pick(random)];
    std::string markdown = HtmlToMarkdown::convert(html);
    // ASSERT stops at the first bad document, so one fault does not print hundreds of failures.
    ASSERT_TRUE(utils::is_valid_utf8(markdown)) << html;
    ASSERT_LE(markdown.size(), 4 * html.size() + 64) << html;
  }
}

}  // namespace
}  // namespace tavrin::pipeline
