/*
 * Pins LinkInserter's behaviour case by case. insert_link wraps the chosen linkable occurrence of
 * a keyword in a new <a> with an escaped href, keeping the HTML's own bytes and letter case, and
 * count_linkable_occurrences counts the same matches, so the two must agree. The parameterised
 * groups decide where a link may go: text content outside raw-text, code and link elements, read
 * as an HTML5 tokenizer and tree builder read it, and only on whole-word boundaries in ASCII and
 * Unicode. Further tests cover occurrence numbering, argument checks, attribute escaping, byte
 * preservation, find_link_ranges, is_inside_tag, HtmlTextMap and preview_insertion.
 */
#include <gtest/gtest.h>

#include "pipeline/html_text_map.h"
#include "pipeline/link_inserter.h"
#include "support/result_printer.h"

namespace tavrin::pipeline {
namespace {

// Contains none of &, ", < or >, so escaping leaves it as written.
const std::string kUrl = "https://example.com/target/";

// The exact markup insert_link is expected to write: a double-quoted, escaped href around the
// given text. Tests pass the text in the HTML's own letter case.
std::string link(std::string_view text, std::string_view url = kUrl) {
  return "<a href=\"" + LinkInserter::escape_html_attr(url) + "\">" + std::string(text) + "</a>";
}

// One call of `insert_link` with the first occurrence and its expected result: the new
// HTML, or the error text.
struct InsertCase {
  const char* name;
  std::string html;
  std::string keyword;
  Result<std::string> expected;
};

// Prints the case name in test output.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

// Wraps an expected error text as a failed Result so that it compares with insert_link's return
// value.
Result<std::string> error(std::string text) { return tl::unexpected(std::move(text)); }

class InsertLink : public ::testing::TestWithParam<InsertCase> {};

// Each case holds at most one linkable occurrence, so the count must be 1 when insertion succeeds
// and 0 for every error, including a keyword found only inside a link. The groups show these
// rules. A raw-text element ends only at its full end tag name, in any case. Words do not continue
// across inline markup, a comment or a letter reference, while block elements and <br> end a word.
// A written-out address is skipped up to the next '<'. A Kelvin sign matches k, and a final sigma
// in the keyword matches a capital sigma. In a Thai run a match may not end right before a
// combining mark.
TEST_P(InsertLink, LinksTheFirstLinkableOccurrence) {
  const auto& c = GetParam();
  EXPECT_EQ(LinkInserter::insert_link(c.html, c.keyword, kUrl, 1), c.expected);
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(c.html, c.keyword), c.expected ? 1u : 0u);
}

// Names the keyword as given. It covers keywords that appear only in markup, comments, raw-text,
// code or svg elements, unclosed comments or tags, longer words, references or addresses.
const std::string kNotFound = "Keyword 'coffee' not found in content";
// Chosen over not-found when every match lies in an existing link, its attributes included. This
// also applies when the link is unclosed, or when the tree builder ignores its end tag because the
// tag falls inside a table cell or select.
const std::string kInLink = "Keyword 'coffee' is already inside an existing link";

// Where a link may go: text content only, on word boundaries.
INSTANTIATE_TEST_SUITE_P(
    TextContent, InsertLink,
    ::testing::Values(
        InsertCase{"plain_text", "<p>Buy coffee beans.</p>", "coffee", "<p>Buy " + link("coffee") + " beans.</p>"},
        InsertCase{"keeps_the_html_letter_case", "<p>COFFEE</p>", "coffee", "<p>" + link("COFFEE") + "</p>"},
        InsertCase{"empty_html", "", "coffee", error(kNotFound)},
        InsertCase{"absent", "<p>Tea only.</p>", "coffee", error(kNotFound)},
        InsertCase{"only_in_an_attribute", "<img alt=\"coffee\" src=\"c.jpg\">", "coffee", error(kNotFound)},
        InsertCase{"gt_inside_a_quoted_attribute", "<img title=\"a > b\" alt=\"coffee\"> <b>coffee</b>", "coffee",
                   "<img title=\"a > b\" alt=\"coffee\"> <b>" + link("coffee") + "</b>"},
        InsertCase{"single_quoted_attribute", "<img alt='x > coffee'>coffee", "coffee",
                   "<img alt='x > coffee'>" + link("coffee")},
        InsertCase{"lone_less_than_sign_is_text", "<p>a < b and coffee</p>", "coffee",
                   "<p>a < b and " + link("coffee") + "</p>"},
        InsertCase{"comment", "<!-- coffee --><p>coffee</p>", "coffee", "<!-- coffee --><p>" + link("coffee") + "</p>"},
        InsertCase{"block_editor_comment", "<!-- wp:paragraph {\"coffee\":1} -->\n<p>coffee</p>", "coffee",
                   "<!-- wp:paragraph {\"coffee\":1} -->\n<p>" + link("coffee") + "</p>"},
        InsertCase{"unclosed_comment", "<p>x</p><!-- coffee", "coffee", error(kNotFound)},
        InsertCase{"unclosed_tag", "<p>x</p><img alt=\"coffee", "coffee", error(kNotFound)},
        InsertCase{"script", "<script>var coffee = 1;</script>", "coffee", error(kNotFound)},
        InsertCase{"script_with_markup_inside", "<script>s = '<p>coffee</p>';</script>coffee", "coffee",
                   "<script>s = '<p>coffee</p>';</script>" + link("coffee")},
        InsertCase{"style", "<style>.coffee { color: red }</style>", "coffee", error(kNotFound)},
        InsertCase{"textarea", "<textarea>coffee</textarea>", "coffee", error(kNotFound)},
        InsertCase{"title", "<title>coffee</title>", "coffee", error(kNotFound)},
        InsertCase{"code", "<p><code>coffee</code></p>", "coffee", error(kNotFound)},
        InsertCase{"pre_with_inner_markup", "<pre><span>coffee</span></pre>", "coffee", error(kNotFound)},
        InsertCase{"after_pre", "<pre>coffee</pre><p>coffee</p>", "coffee",
                   "<pre>coffee</pre><p>" + link("coffee") + "</p>"},
        InsertCase{"svg_text", "<svg><text>coffee</text></svg>", "coffee", error(kNotFound)},
        InsertCase{"shortcode_attribute", "[button text=\"coffee\"] coffee", "coffee",
                   "[button text=\"coffee\"] " + link("coffee")},
        InsertCase{"shortcode_closing_tag", "[/coffee] tea", "coffee", error(kNotFound)},
        InsertCase{"shortcode_brackets_across_markup", "[caption text=\"<b>coffee</b>\"]", "coffee",
                   error(kNotFound)},
        InsertCase{"heading_is_text", "<h2>Coffee</h2>", "coffee", "<h2>" + link("Coffee") + "</h2>"},
        InsertCase{"table_cell", "<table><tr><td>coffee</td></tr></table>", "coffee",
                   "<table><tr><td>" + link("coffee") + "</td></tr></table>"}));

// Markup as the HTML5 tokenizer reads it.
INSTANTIATE_TEST_SUITE_P(
    MarkupForms, InsertLink,
    ::testing::Values(
        InsertCase{"empty_comment", "<!-->coffee", "coffee", "<!-->" + link("coffee")},
        InsertCase{"empty_comment_with_dash", "<!--->coffee", "coffee", "<!--->" + link("coffee")},
        InsertCase{"comment_ended_by_bang", "<!-- a -- b --!>coffee", "coffee", "<!-- a -- b --!>" + link("coffee")},
        InsertCase{"raw_text_end_tag_in_capitals", "<SCRIPT>x</SCRIPT >coffee", "coffee",
                   "<SCRIPT>x</SCRIPT >" + link("coffee")},
        InsertCase{"raw_text_end_needs_the_whole_name", "<script>a = '</scripty>coffee';</script>", "coffee",
                   error(kNotFound)},
        InsertCase{"raw_text_end_tag_across_lines", "<textarea>a</textarea\n>coffee", "coffee",
                   "<textarea>a</textarea\n>" + link("coffee")},
        InsertCase{"processing_instruction", "<?php coffee ?>", "coffee", error(kNotFound)},
        InsertCase{"doctype", "<!DOCTYPE html>coffee", "coffee", "<!DOCTYPE html>" + link("coffee")},
        InsertCase{"empty_end_tag", "</>coffee", "coffee", "</>" + link("coffee")},
        InsertCase{"bogus_end_tag", "</ coffee>", "coffee", error(kNotFound)},
        InsertCase{"cdata_in_svg", "<svg><![CDATA[</svg>]]></svg>coffee", "coffee",
                   "<svg><![CDATA[</svg>]]></svg>" + link("coffee")},
        InsertCase{"self_closed_svg", "<svg/>coffee", "coffee", "<svg/>" + link("coffee")}));

// Existing links, in any letter case and across line breaks.
INSTANTIATE_TEST_SUITE_P(
    ExistingLinks, InsertLink,
    ::testing::Values(
        InsertCase{"link_text", "<p><a href=\"/c\">coffee</a></p>", "coffee", error(kInLink)},
        InsertCase{"capital_tag_and_attribute", "<A HREF=\"/c\">coffee</A>", "coffee", error(kInLink)},
        InsertCase{"link_text_across_lines", "<a href=\"/c\">good\ncoffee</a>", "coffee", error(kInLink)},
        InsertCase{"link_without_attributes", "<a>coffee</a>", "coffee", error(kInLink)},
        InsertCase{"link_attribute", "<a title=\"coffee\" href=\"/c\">x</a>", "coffee", error(kInLink)},
        InsertCase{"nested_markup_in_link", "<a href=\"/c\"><strong>coffee</strong></a>", "coffee", error(kInLink)},
        InsertCase{"unclosed_link", "<a href=\"/c\">x</p><p>coffee</p>", "coffee", error(kInLink)},
        InsertCase{"link_then_text", "<a href=\"/c\">coffee</a> and coffee", "coffee",
                   "<a href=\"/c\">coffee</a> and " + link("coffee")},
        InsertCase{"abbr_is_no_link", "<abbr>coffee</abbr>", "coffee", "<abbr>" + link("coffee") + "</abbr>"},
        InsertCase{"second_link_closes_the_first", "<a href=1>x<a href=2>y</a> coffee", "coffee",
                   "<a href=1>x<a href=2>y</a> " + link("coffee")},
        // The tree builder ignores an end tag that a table cell separates from its start.
        InsertCase{"link_end_inside_a_later_table_cell", "<a href=/c>x<table><tr><td></a>coffee</td></tr></table>",
                   "coffee", error(kInLink)},
        InsertCase{"link_closed_after_its_table", "<a href=/c><table><tr><td>x</td></tr></table></a>coffee",
                   "coffee", "<a href=/c><table><tr><td>x</td></tr></table></a>" + link("coffee")},
        InsertCase{"link_in_a_cell_inside_a_link", "<a href=1><table><tr><td><a href=2>x</a>coffee", "coffee",
                   error(kInLink)},
        InsertCase{"code_end_inside_a_later_table_cell", "<code><table><tr><td></code>coffee", "coffee",
                   error(kNotFound)},
        InsertCase{"link_end_inside_a_select", "<a href=1>x<select></a></select>coffee", "coffee", error(kInLink)}));

// Word boundaries, character references (R46) and addresses written out (R48).
INSTANTIATE_TEST_SUITE_P(
    Words, InsertLink,
    ::testing::Values(
        InsertCase{"inside_a_longer_word", "<p>coffeehouse</p>", "coffee", error(kNotFound)},
        InsertCase{"word_continued_across_inline_markup", "<p><b>coffee</b>house</p>", "coffee", error(kNotFound)},
        InsertCase{"word_continued_across_a_comment", "<p>coffee<!-- -->house</p>", "coffee", error(kNotFound)},
        InsertCase{"block_markup_ends_words", "<p>best</p><p>coffee</p>", "coffee",
                   "<p>best</p><p>" + link("coffee") + "</p>"},
        InsertCase{"line_break_element_ends_words", "tea<br>coffee", "coffee", "tea<br>" + link("coffee")},
        InsertCase{"later_whole_word", "<p>coffeehouse coffee</p>", "coffee",
                   "<p>coffeehouse " + link("coffee") + "</p>"},
        InsertCase{"possessive", "<p>coffee's aroma</p>", "coffee", "<p>" + link("coffee") + "'s aroma</p>"},
        InsertCase{"elision", "<p>l\u2019\u00E9t\u00E9 caf\u00E9</p>", "\u00E9t\u00E9 caf\u00E9",
                   "<p>l\u2019" + link("\u00E9t\u00E9 caf\u00E9") + "</p>"},
        InsertCase{"domain_name", "<p>visit coffee.example today</p>", "coffee", error(kNotFound)},
        InsertCase{"punctuation", "<p>(coffee), tea</p>", "coffee", "<p>(" + link("coffee") + "), tea</p>"},
        InsertCase{"nbsp_reference", "<p>good&nbsp;coffee&nbsp;beans</p>", "coffee",
                   "<p>good&nbsp;" + link("coffee") + "&nbsp;beans</p>"},
        InsertCase{"letter_reference_continues_the_word", "<p>coffee&eacute;</p>", "coffee", error(kNotFound)},
        InsertCase{"inside_a_reference", "<p>Tips &amp; tricks</p>", "amp", error("Keyword 'amp' not found in content")},
        InsertCase{"reference_then_text", "<p>Tips &amp; tricks for AMP pages</p>", "amp",
                   "<p>Tips &amp; tricks for " + link("AMP") + " pages</p>"},
        InsertCase{"legacy_reference_without_semicolon", "<p>Tips &amp tricks</p>", "amp",
                   error("Keyword 'amp' not found in content")},
        InsertCase{"numeric_reference", "<p>&#67;offee</p>", "offee", error("Keyword 'offee' not found in content")},
        InsertCase{"phrase_holding_a_whole_reference", "<p>Tips &amp; tricks</p>", "tips &amp; tricks",
                   "<p>" + link("Tips &amp; tricks") + "</p>"},
        InsertCase{"address_written_out", "<p>See https://coffee.example/coffee or coffee.</p>", "coffee",
                   "<p>See https://coffee.example/coffee or " + link("coffee") + ".</p>"},
        InsertCase{"address_in_capitals", "<p>HTTP://coffee.example</p>", "coffee", error(kNotFound)},
        InsertCase{"address_ends_at_less_than", "<p>http://x.example/<b>coffee</b></p>", "coffee",
                   "<p>http://x.example/<b>" + link("coffee") + "</b></p>"}));

// Letter case beyond ASCII, and scripts written without spaces (R49).
INSTANTIATE_TEST_SUITE_P(
    Unicode, InsertLink,
    ::testing::Values(
        InsertCase{"accented_capitals", "<p>L'\u00C9T\u00C9 \u00C0 Paris</p>", "\u00E9t\u00E9",
                   "<p>L'" + link("\u00C9T\u00C9") + " \u00C0 Paris</p>"},
        InsertCase{"kelvin_sign_before", "<p>\u212A\u212A coffee</p>", "coffee",
                   "<p>\u212A\u212A " + link("coffee") + "</p>"},
        InsertCase{"kelvin_sign_inside", "<p>a 5\u212Am run</p>", "5km", "<p>a " + link("5\u212Am") + " run</p>"},
        InsertCase{"dotted_capital_i", "<p>\u0130stanbul trip</p>", "\u0130STANBUL",
                   "<p>" + link("\u0130stanbul") + " trip</p>"},
        InsertCase{"final_sigma", "<p>\u039F \u0394\u03A1\u039F\u039C\u039F\u03A3 \u03B5\u03B4\u03CE</p>",
                   "\u03B4\u03C1\u03CC\u03BC\u03BF\u03C2",
                   error("Keyword '\u03B4\u03C1\u03CC\u03BC\u03BF\u03C2' not found in content")},
        InsertCase{"final_sigma_matches_capitals", "<p>\u0394\u03A1\u039F\u039C\u039F\u03A3 x</p>",
                   "\u0394\u03C1\u03BF\u03BC\u03BF\u03C2", "<p>" + link("\u0394\u03A1\u039F\u039C\u039F\u03A3") + " x</p>"},
        InsertCase{"katakana_inside_a_run", "<p>\u6771\u4EAC\u30BF\u30EF\u30FC\u306B\u884C\u304F</p>",
                   "\u30BF\u30EF\u30FC",
                   "<p>\u6771\u4EAC" + link("\u30BF\u30EF\u30FC") + "\u306B\u884C\u304F</p>"},
        InsertCase{"thai_inside_a_run", "<p>\u0E01\u0E32\u0E41\u0E1F\u0E14\u0E35</p>", "\u0E01\u0E32\u0E41\u0E1F",
                   "<p>" + link("\u0E01\u0E32\u0E41\u0E1F") + "\u0E14\u0E35</p>"},
        InsertCase{"thai_never_cut_before_a_mark", "<p>\u0E01\u0E34</p>", "\u0E01",
                   error("Keyword '\u0E01' not found in content")}));

// Occurrence numbers count only linkable matches in text order. The match inside the existing link
// is skipped, so occurrence 2 is the third "coffee" in the text. Both 0 and 3 are out of range and
// report the 2 available, and matching ignores case even for an upper-case keyword.
TEST(InsertLink, OccurrencesCountOnlyLinkableMatchesInTextOrder) {
  std::string html = "<p>Coffee first, <a href=\"/x\">coffee</a>, then coffee.</p>";
  EXPECT_EQ(LinkInserter::insert_link(html, "coffee", kUrl, 1),
            "<p>" + link("Coffee") + " first, <a href=\"/x\">coffee</a>, then coffee.</p>");
  EXPECT_EQ(LinkInserter::insert_link(html, "coffee", kUrl, 2),
            "<p>Coffee first, <a href=\"/x\">coffee</a>, then " + link("coffee") + ".</p>");
  EXPECT_EQ(LinkInserter::insert_link(html, "coffee", kUrl, 3),
            error("Occurrence 3 not found (only 2 occurrences available)"));
  EXPECT_EQ(LinkInserter::insert_link(html, "coffee", kUrl, 0),
            error("Occurrence 0 not found (only 2 occurrences available)"));
  EXPECT_EQ(LinkInserter::count_linkable_occurrences(html, "COFFEE"), 2u);
}

// After a match is taken, the search resumes past its end, so "aa aa aa" holds one "aa aa", and in
// "aa aa aa aa" the second starts at byte 6 of the text. In "aaaa" both "aa" positions fail a
// boundary. In "ba a a" the match at byte 1 fails after 'b', and the search moves on by one byte
// to find the match at byte 3.
TEST(InsertLink, OccurrencesDoNotOverlap) {
  EXPECT_EQ(LinkInserter::count_linkable_occurrences("<p>aa aa aa</p>", "aa aa"), 1u);
  EXPECT_EQ(LinkInserter::insert_link("<p>aa aa aa aa</p>", "aa aa", kUrl, 2), "<p>aa aa " + link("aa aa") + "</p>");
  EXPECT_EQ(LinkInserter::count_linkable_occurrences("<p>aaaa</p>", "aa"), 0u);  // never a whole word
  // A match that fails its word boundary does not hide the next one that overlaps it.
  EXPECT_EQ(LinkInserter::insert_link("<p>ba a a</p>", "a a", kUrl, 1), "<p>ba " + link("a a") + "</p>");
}

// The keyword is checked before the URL, since the first call leaves both empty, and an empty
// keyword counts 0 instead of failing. A keyword of only whitespace, ASCII or no-break, never
// matches. A keyword with spaces around a word is used untrimmed, so the link includes those
// spaces.
TEST(InsertLink, ValidatesArgumentsFirst) {
  EXPECT_EQ(LinkInserter::insert_link("<p>x</p>", "", "", 1), error("Keyword cannot be empty"));
  EXPECT_EQ(LinkInserter::insert_link("<p>x</p>", "x", "", 1), error("Target URL cannot be empty"));
  EXPECT_EQ(LinkInserter::count_linkable_occurrences("<p>x</p>", ""), 0u);
  EXPECT_EQ(LinkInserter::insert_link("<p>a  b</p>", "  ", kUrl, 1), error("Keyword '  ' not found in content"));
  EXPECT_EQ(LinkInserter::count_linkable_occurrences("<p>a \u00A0b</p>", " \u00A0"), 0u);
  EXPECT_EQ(LinkInserter::insert_link("<p>a coffee b</p>", " coffee ", kUrl, 1), "<p>a" + link(" coffee ") + "b</p>");
}

// escape_html_attr replaces &, ", < and > with references and leaves ' as it is, because the href
// is double-quoted. It escapes an existing reference again, so the URL is taken as raw text. The
// HTML here is bare text with no element at all.
TEST(InsertLink, EscapesTheAddressForTheAttribute) {
  std::string url = "https://example.com/?a=1&b=\"2\"<x>'";
  auto html = LinkInserter::insert_link("coffee", "coffee", url, 1);
  EXPECT_EQ(html, "<a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;&lt;x&gt;'\">coffee</a>");
  EXPECT_EQ(LinkInserter::escape_html_attr("&amp;"), "&amp;amp;");
}

// A byte order mark, CRLF, a tab, a no-break space, an accented letter and a stray 0xFF byte all
// come through unchanged: the output is the input with only the link tags added around the match.
TEST(InsertLink, KeepsEveryOtherByte) {
  std::string html = "\xEF\xBB\xBF<p class=x>\r\n  Caf\xC3\xA9 and coffee\xC2\xA0\t</p>\n\xFF";
  auto linked = LinkInserter::insert_link(html, "coffee", kUrl, 1);
  ASSERT_TRUE(linked) << linked.error();
  auto at = html.find("coffee");
  EXPECT_EQ(*linked, html.substr(0, at) + link("coffee") + html.substr(at + 6));
}

// Each range runs from the opening '<' of an <a> to the end of its end tag, in any letter case and
// across line breaks. An unclosed link runs to the end of the input, as the third range shows.
TEST(FindLinkRanges, CoversEveryLinkElement) {
  std::string html = "x <a href=1>one</a> <A\nHREF=2>t\nwo</A> <a>three <b>";
  auto ranges = LinkInserter::find_link_ranges(html);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(html.substr(ranges[0].begin, ranges[0].size()), "<a href=1>one</a>");
  EXPECT_EQ(html.substr(ranges[1].begin, ranges[1].size()), "<A\nHREF=2>t\nwo</A>");
  EXPECT_EQ(html.substr(ranges[2].begin, ranges[2].size()), "<a>three <b>");
}

// A position counts as markup only within a tag or comment. A '>' in text closes nothing, and a
// '>' inside a quoted attribute value does not end the tag.
TEST(IsInsideTag, OnlyMarkup) {
  std::string html = "a > b <img alt=\"x > y\"> c <!-- d --> e";
  EXPECT_FALSE(LinkInserter::is_inside_tag(html, html.find('b')));
  EXPECT_TRUE(LinkInserter::is_inside_tag(html, html.find('y')));
  EXPECT_FALSE(LinkInserter::is_inside_tag(html, html.find('c')));
  EXPECT_TRUE(LinkInserter::is_inside_tag(html, html.find('d')));
  EXPECT_FALSE(LinkInserter::is_inside_tag(html, html.find('e')));
}

// Runs are byte ranges of text. `joined` marks a run that continues the previous run's word across
// inline markup or a comment, as "two" does after <b> and "four" after the comment, while a new
// paragraph starts a fresh run. This is why "<b>coffee</b>house" reads as one word.
TEST(HtmlTextMap, RunsJoinAcrossInlineMarkupOnly) {
  std::string html = "<p>one <b>two</b></p><p>three<!-- c -->four</p>";
  HtmlTextMap map(html);
  std::vector<std::pair<std::string, bool>> runs;
  for (const auto& run : map.runs()) runs.emplace_back(html.substr(run.begin, run.end - run.begin), run.joined);
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{
                      {"one ", false}, {"two", true}, {"three", false}, {"four", true}}));
}

// The original excerpt is cut around the match that would be linked, 20 bytes on each side and
// clipped at the end; 13 'w' plus " fresh " make the 20 bytes before it. modified_html equals
// insert_link's result. The modified excerpt starts 20 bytes before the link and runs for 140
// bytes or to the end.
TEST(PreviewInsertion, ExcerptsSurroundTheLinkedOccurrence) {
  // The first case-insensitive occurrence is inside a link; the preview shows the one
  // the apply would link.
  std::string html = "<p><a href=\"/x\">coffee</a> " + std::string(150, 'w') + " fresh coffee today</p>";
  auto preview = LinkInserter::preview_insertion(html, "coffee", kUrl, 1, 20);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->original_excerpt, "..." + std::string(13, 'w') + " fresh coffee today</p>...");
  auto modified = *LinkInserter::insert_link(html, "coffee", kUrl, 1);
  EXPECT_EQ(preview->modified_html, modified);
  auto at = modified.find(link("coffee"));
  EXPECT_EQ(preview->modified_excerpt, "..." + modified.substr(at - 20, 20 + 20 + 100 < modified.size() - at
                                                                            ? 140
                                                                            : modified.size() - at + 20));
}

// Near the start the window is clipped to byte 0 and still opens with "...". With 100 bytes of
// context, the modified excerpt is the first 200 bytes.
TEST(PreviewInsertion, NearTheStartTheWindowStartsAtZero) {
  std::string html = "coffee " + std::string(300, 'x');
  auto preview = LinkInserter::preview_insertion(html, "coffee", kUrl, 1, 100);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->modified_excerpt, "..." + preview->modified_html.substr(0, 200));
  EXPECT_TRUE(preview->original_excerpt.starts_with("...coffee xxx"));
}

// The link begins at byte 12, so two bytes of context would start at byte 10, the second byte of
// é. The window moves back to byte 9 to keep the whole character.
TEST(PreviewInsertion, WindowWidensToWholeCharacters) {
  std::string html = std::string(9, 'x') + "\u00E9 coffee " + std::string(200, 'y');  // "é" at bytes 9-10
  auto preview = LinkInserter::preview_insertion(html, "coffee", kUrl, 1, 2);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->modified_excerpt.starts_with("...\u00E9 <a href")) << preview->modified_excerpt;
}

// A failure inside a link adds an excerpt of the original around the match, here 10 bytes on each
// side: "="/x">our " and " guide</a>". Not-found and argument errors carry no context.
TEST(PreviewInsertion, FailureCarriesTheContext) {
  std::string html = "<p>Read <a href=\"/x\">our coffee guide</a>.</p>";
  EXPECT_EQ(LinkInserter::preview_insertion(html, "coffee", kUrl, 1, 10),
            tl::unexpected(std::string(kInLink + "\n\nContext: ......=\"/x\">our coffee guide</a>......")));
  EXPECT_EQ(LinkInserter::preview_insertion("<p>tea</p>", "coffee", kUrl, 1, 10), tl::unexpected(kNotFound));
  EXPECT_EQ(LinkInserter::preview_insertion("<p>tea</p>", "", kUrl, 1, 10),
            tl::unexpected(std::string("Keyword cannot be empty")));
}

}  // namespace
}  // namespace tavrin::pipeline
