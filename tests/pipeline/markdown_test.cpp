/*
 * Tests the conversion stages one at a time: content selection, remove_noise on raw HTML, the
 * fragment converter, tidy_markdown and the markdown_syntax helpers. convert runs the whole
 * pipeline. html_fragment_to_markdown writes underlined level-1 and level-2 headings. In convert
 * they come out with leading hashes, which matches what tidy_markdown does to underlined headings.
 */
#include <gtest/gtest.h>

#include "pipeline/markdown.h"
#include "pipeline/markdown_converter.h"
#include "pipeline/markdown_syntax.h"
#include "pipeline/noise_filter.h"

namespace tavrin::pipeline {
namespace {

// Shorthand for the whole-document pipeline, so expectations below include selection, noise
// removal and tidying.
std::string convert(std::string_view html) { return HtmlToMarkdown::convert(html); }

// Input that is only white space, or only HTML comments, gives an empty string; text without any
// tags passes through unchanged.
TEST(HtmlToMarkdown, EmptyAndNonHtmlInput) {
  EXPECT_EQ(convert(""), "");
  EXPECT_EQ(convert("   \n\t "), "");
  EXPECT_EQ(convert("plain words"), "plain words");
  EXPECT_EQ(convert("<!-- wp:paragraph --><!-- /wp:paragraph -->"), "");
}

// Once a selector matches, only that one element is converted; text outside it, such as "Intro",
// is dropped.
TEST(HtmlToMarkdown, ContentSelectionTakesTheFirstElementOfTheFirstMatchingSelector) {
  struct Case {
    std::string name;
    std::string html;
    std::string expected;
  };
  std::vector<Case> cases{
      {"two articles: the first only", "<p>Intro</p><article><p>One</p></article><article><p>Two</p></article>", "One"},
      {"main wins over an earlier entry-content and keeps it whole",
       "<div class=\"entry-content\"><p>Early</p></div><main><p>Lead</p><div class=\"entry-content\"><p>Body</p>"
       "</div></main>",
       "Lead\n\nBody"},
      {"selectors go by priority, not document order",
       "<div class=\"content\"><p>C</p></div><div class=\"post-content\"><p>P</p></div>", "P"},
      {"class tokens match whole words only",
       "<div class=\"site-content\"><p>S</p></div><div class=\"x content y\"><p>C</p></div>", "C"},
      {"role main is the last resort", "<div role=\"main\"><p>R</p></div><p>Outside</p>", "R"},
      {"a script inside the chosen article is not converted",
       "<article><script>var x = 1;</script><p>Text</p></article>", "Text"},
      {"on the selector path nav stays", "<article><nav><a href=\"/a\">A</a></nav><p>T</p></article>",
       "[A](/a)\n\nT"},
      {"template contents are not searched", "<template><article><p>Hidden</p></article></template><p>Shown</p>",
       "Shown"},
  };
  // Each failure is labelled with its case name, since all cases share one test.
  for (const auto& c : cases) EXPECT_EQ(convert(c.html), c.expected) << c.name;
}

// A noise match spans from the matching start tag to the first closing tag of any kind, not to the
// element's own end. For example, '<div class="sidebar"><p>First</p>' is removed, and
// "<p>Second</p></div>" stays and converts to "Second".
TEST(HtmlToMarkdown, NoiseRemovalEndsAtTheFirstClosingTag) {
  struct Case {
    std::string name;
    std::string html;
    std::string expected;
  };
  // In these cases, an id in single quotes is not matched but the same id in double quotes is, and
  // matching ignores letter case.
  std::vector<Case> cases{
      {"sidebar div loses its start tag and first paragraph only",
       "<p>Body</p><div class=\"sidebar\"><p>First</p><p>Second</p></div>", "Body\n\nSecond"},
      {"class word delimited by a hyphen or space matches",
       "<ul class=\"main-menu open\"><li>Home</li></ul><p>Body</p>", "Body"},
      {"submenu and menu_item are other words",
       "<ul class=\"submenu\"><li>A</li></ul><ul class=\"menu_item\"><li>B</li></ul>", "- A\n\n- B"},
      {"single-quoted id is kept", "<div id='comments'><p>Kept</p></div>", "Kept"},
      {"double-quoted id is removed", "<div id=\"comments\"><p>Gone</p></div><p>Body</p>", "Body"},
      {"capitals match", "<NAV><a href=\"/\">Home</a></NAV><div class=\"SideBar\">Side</div><p>Body</p>", "Body"},
      {"script and style go first", "<style>p{}</style><p>A</p><SCRIPT type=\"x\">alert(1)</script><p>B</p>",
       "A\n\nB"},
      {"a nav ends at the first nav end tag", "<nav><nav>inner</nav>outer</nav><p>Body</p>", "outer\n\nBody"},
      {"header and footer elements", "<header><h1>Site</h1></header><p>Body</p><footer>(c)</footer>", "Body"},
      {"the tag pattern also catches longer names", "<navigation>x</navigation><p>Body</p>", "x\n\nBody"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.html), c.expected) << c.name;
}

// Each kind of page furniture the filter knows, as one element of it between two kept
// paragraphs.
class NoiseElement : public ::testing::TestWithParam<std::string> {};

// Each parameter has no nested closing tag before its own end, so the first-closing-tag rule
// removes exactly that element.
TEST_P(NoiseElement, IsRemovedWholeAndNothingElse) {
  EXPECT_EQ(remove_noise("<p>a</p>" + GetParam() + "<p>b</p>"), "<p>a</p><p>b</p>");
}

INSTANTIATE_TEST_SUITE_P(
    EveryPattern, NoiseElement,
    ::testing::Values("<script type=\"x\">s()</script>", "<style media=\"all\">p{}</style>",
                      "<nav class=\"n\">n</nav>", "<header>h</header>", "<footer>f</footer>", "<aside>a</aside>",
                      "<noscript>n</noscript>", "<div class=\"x sidebar\">s</div>", "<div class=\"widget y\">w</div>",
                      "<ul class=\"menu\">m</ul>", "<div class=\"navigation\">n</div>",
                      "<ol class=\"breadcrumb\">b</ol>", "<div class=\"comments\">c</div>",
                      "<form class=\"comment-form\">c</form>", "<div class=\"related-posts\">r</div>",
                      "<div class=\"author-bio\">a</div>", "<div class=\"share-buttons\">s</div>",
                      "<div class=\"social-share\">s</div>", "<div class=\"advertisement\">a</div>",
                      "<div class=\"ad-wrapper\">a</div>", "<section id=\"comments\">c</section>",
                      "<div id=\"sidebar\">s</div>", "<div id=\"footer\">f</div>", "<div id=\"header\">h</div>"));

TEST(NoiseFilter, ScriptsGoBeforeTheElementsThatHoldThem) {
  // Were the class pass first, it would end at the script's closing tag and leave "x</div>".
  EXPECT_EQ(remove_noise("<div class=\"widget\"><script>a</script>x</div><p>b</p>"), "<p>b</p>");
}

// remove_noise works on the text without parsing. An attribute name that merely ends in "class"
// still matches, a newline between attributes is crossed, and each of several matches is removed.
// A start tag with no closing tag anywhere after it is left as is.
TEST(NoiseFilter, RemovesOnTheRawText) {
  struct Case {
    std::string html;
    std::string expected;
  };
  std::vector<Case> cases{
      {"a<script>x</script>b<script src=1></script>c", "abc"},
      {"<div data-class=\"widget\">w</div>rest", "rest"},  // [^>]+ also reaches data-class=
      {"<p class=\"menu\">a</p><p class=\"menu\">b</p>", ""},
      {"<div class=\"x\"\nid=\"sidebar\">s</div>t", "t"},
      // Long s folds to s under case-insensitive matching, so the prefilter stands aside.
      {"<\xC5\xBF" "cript>x</script>y", "y"},
      {"<div class=\"comment-form\"><label>L</label></div>", "</div>"},
      {"<script>never closed", "<script>never closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_noise(c.html), c.expected) << c.html;
}

// The fragment converter underlines h1 with "=" and h2 with "-", ten marks each, and writes h3 to
// h6 with hashes on both sides. Inline markup inside a heading becomes plain text, and inner white
// space collapses. Headings holding only white space or a no-break space are dropped.
TEST(HtmlToMarkdown, HeadingForms) {
  EXPECT_EQ(html_fragment_to_markdown("<h1>One</h1><h2>Two</h2><h3>Three</h3><h6>Six</h6>"),
            "One\n==========\n\nTwo\n----------\n\n### Three ###\n\n###### Six ######");
  EXPECT_EQ(convert("<h1>One</h1><h2>Two <em>it</em></h2><h3>Three</h3><h4>  Four\n words </h4><p>x</p>"),
            "# One\n\n## Two it\n\n### Three ###\n\n#### Four words ####\n\nx");
  EXPECT_EQ(convert("<h2> </h2><h3>&nbsp;</h3><p>Only</p>"), "Only");
}

// An underline must be at least two marks of a single kind under a non-empty line. "Each line is
// looked at once" means a marker line used as an underline cannot also be the text of the next
// heading. Blank-line runs shrink to one, and lines of only white space count as blank.
TEST(TidyMarkdown, UnderlinedHeadingsAndLinePasses) {
  struct Case {
    std::string name;
    std::string raw;
    std::string expected;
  };
  std::vector<Case> cases{
      {"two equals signs make a level-1 heading", "Title\n==", "# Title"},
      {"one equals sign does not", "Title\n=", "Title\n="},
      {"mixed marks do not", "Title\n=-=", "Title\n=-="},
      {"three dashes make a level-2 heading", "Text\n---", "## Text"},
      {"the heading text is trimmed", "  Spaced title \t\n  ====  ", "# Spaced title"},
      {"an empty line is never a heading", "\n==\nx", "==\nx"},
      {"each line is looked at once", "A\n--\n--", "## A\n--"},
      {"carriage returns before line feeds go", "T\r\n==\r\nbody\r\n", "# T\nbody"},
      {"three blank lines become one", "a\n\n\n\nb", "a\n\nb"},
      {"white-space-only lines are blank", "a\n \t\n\xC2\xA0\nb", "a\n\nb"},
      {"indentation is removed", "- a\n    - b\n\n        code", "- a\n- b\n\ncode"},
      {"no white space at either end", "\n\n  \xE3\x80\x80x \n\n", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_markdown(c.raw), c.expected) << c.name;
}

}  // namespace
}  // namespace tavrin::pipeline

namespace tavrin::pipeline {
namespace {

// Tables written without their optional end tags parse to the same tree as closed ones,
// however many rows they have, so the Markdown keeps every row.
TEST(MarkdownConverter, TablesWithoutOptionalEndTagsKeepEveryRow) {
  // Builds a table of count rows; each row starts with open, holds "row i" and a link cell, and
  // ends with close. The omitted and closed versions must give identical Markdown.
  auto rows = [](int count, std::string_view open, std::string_view close) {
    std::string html = "<table>";
    for (int i = 0; i < count; ++i) {
      html.append(open).append("row ").append(std::to_string(i)).append("<td>").append("<a href=\"/p\">v</a>");
      html.append(close);
    }
    return html + "</table>";
  };
  struct Case {
    std::string name;
    std::string omitted;
    std::string closed;
    int rows;
  };
  // Three hundred separate small tables, each missing one cell end tag, check that the implied
  // cell end does not spill into the next table.
  std::string small_tables;
  std::string small_tables_closed;
  for (int i = 0; i < 300; ++i) {
    small_tables += "<table><tr><td>row " + std::to_string(i) + "<td>v</td></tr></table>";
    small_tables_closed += "<table><tr><td>row " + std::to_string(i) + "</td><td>v</td></tr></table>";
  }
  std::vector<Case> cases{
      {"no </td></tr>", rows(400, "<tr><td>", ""), rows(400, "<tr><td>", "</td></tr>"), 400},
      {"no </td>", rows(300, "<tr><td>", "</tr>"), rows(300, "<tr><td>", "</td></tr>"), 300},
      {"one </td> missing per table", small_tables, small_tables_closed, 300},
  };
  // Each converted row starts its first cell with "| row "; searching from at + 1 moves past the
  // current match so each one is counted once.
  auto count_rows = [](const std::string& markdown) {
    int found = 0;
    for (auto at = markdown.find("| row "); at != std::string::npos; at = markdown.find("| row ", at + 1)) ++found;
    return found;
  };
  for (const auto& c : cases) {
    std::string markdown = html_fragment_to_markdown(c.omitted);
    EXPECT_EQ(markdown, html_fragment_to_markdown(c.closed)) << c.name;
    EXPECT_EQ(count_rows(markdown), c.rows) << c.name;
    // The whole-document path adds selection and noise removal; no row may be lost there either.
    EXPECT_EQ(count_rows(HtmlToMarkdown::convert(c.omitted)), c.rows) << c.name;  // as a whole document
  }
}

// Nested list items indent by two spaces. Ordered lists count from start, so 9 then 10. Content
// under "10. " is indented by that marker's width, four spaces. Nested quotes stack "> > ", and a
// blank line inside a quote is written as ">". A paragraph inside a list item puts blank lines
// between the items.
TEST(MarkdownConverter, ContainersIndentAndPrefixTheirLines) {
  EXPECT_EQ(html_fragment_to_markdown("<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"), "- a\n  - b\n- c");
  EXPECT_EQ(html_fragment_to_markdown("<ol start=\"9\"><li>x</li><li><pre>code\n  line</pre></li></ol>"),
            "9. x\n10. ```\n    code\n      line\n    ```");
  EXPECT_EQ(html_fragment_to_markdown("<blockquote><p>a</p><blockquote>b</blockquote></blockquote><p>c</p>"),
            "> a\n>\n> > b\n\nc");
  EXPECT_EQ(html_fragment_to_markdown("<p>x</p><ul><li><p>a</p></li><li>b</li></ul>"), "x\n\n- a\n\n- b");
}

TEST(MarkdownConverter, InlineMarkupAroundBlocksIsSplit) {
  // Emphasis around block content is closed before each block and opened again after it.
  EXPECT_EQ(html_fragment_to_markdown("<b>one<div>two</div>three</b>"), "**one**\n\n**two**\n\n**three**");
  // A link around blocks keeps only its text, so its address is never repeated per block.
  EXPECT_EQ(html_fragment_to_markdown("<a href=\"/p\">Lead<h3>Title</h3><div>Excerpt</div></a>"),
            "Lead\n\n### Title ###\n\nExcerpt");
  // Inside a paragraph, with no block content, the link keeps its address.
  EXPECT_EQ(html_fragment_to_markdown("<p><a href=\"/p\">inline</a></p>"), "[inline](/p)");
}

// Only a prefix that could start a Markdown block is escaped. "-x" without a space and "=" alone
// stay, while "==" could underline the line above. A ten-digit number stays because CommonMark
// list numbers have at most nine digits. Leading spaces are kept, and the backslash goes after
// them.
TEST(MarkdownSyntax, EscapesOnlyLineStartsThatReadAsMarkdown) {
  struct Case {
    std::string line;
    std::string expected;
  };
  std::vector<Case> cases{
      {"#tag", "\\#tag"},          {"> q", "\\> q"},       {"- x", "\\- x"},      {"-x", "-x"},
      {"+ x", "\\+ x"},            {"* x", "\\* x"},       {"*x*", "*x*"},        {"12. x", "12\\. x"},
      {"7)", "7\\)"},              {"1234567890. x", "1234567890. x"},            {"1.5 x", "1.5 x"},
      {"==", "\\=="},              {"=", "="},             {"-- ", "\\-- "},      {"```js", "\\```js"},
      {"~~~", "\\~~~"},            {"~~x~~", "~~x~~"},     {"  # x", "  \\# x"},  {"a # b", "a # b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_syntax::escape_line_start(c.line), c.expected) << c.line;
  // A backquote inside the text lengthens the fence to two. Text starting with a backquote is
  // padded with spaces so it does not join the fence.
  EXPECT_EQ(markdown_syntax::code_span("a`b"), "``a`b``");
  EXPECT_EQ(markdown_syntax::code_span("`x"), "`` `x ``");
  // Destinations are trimmed and wrapped in angle brackets, so spaces survive. Angle brackets
  // inside the destination are percent-encoded so they cannot end it.
  EXPECT_EQ(markdown_syntax::link_destination(" /a b\n "), "</a b>");
  EXPECT_EQ(markdown_syntax::link_destination("/x(<1>)"), "</x(%3C1%3E)>");
}

}  // namespace
}  // namespace tavrin::pipeline
