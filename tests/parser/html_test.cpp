/*
 * Table-driven tests for the HTML parser's three entry points: extract_host, which takes the host
 * from an address; rendered_title_text, which turns a rendered title into plain text; and
 * parse_html_content, which returns the links, their internal and external counts, the visible
 * text and its word count. Link classification rests on extract_host: a link with no host, or with
 * the same host as the site, counts as internal. Each failing case streams its input so the
 * failure names it.
 */
#include <gtest/gtest.h>

#include "parser/html.h"

namespace tavrin::parser::html {
namespace {

// Has a scheme, so extract_host finds a host in it and absolute links to site.com count as
// internal; the last three classification cases show a site stored without a scheme.
constexpr std::string_view kSite = "https://site.com";

TEST(ExtractHost, PrefixesAreExactAndHostsLowerCased) {
  struct Case {
    std::string address;
    std::optional<std::string> host;
  };
  std::vector<Case> cases{
      {"https://Site.COM/path", "site.com"},
      {"http://site.com", "site.com"},
      {"//cdn.site.com/x.js", "cdn.site.com"},
      {"  https://site.com/x  ", "site.com"},
      {"\xC2\xA0https://site.com/", "site.com"},  // no-break space is trimmed
      {"https://www.site.com", "www.site.com"},
      {"https://site.com:8080/x", "site.com:8080"},
      {"https://user:pw@site.com/x", "user:pw@site.com"},
      {"https://site.com?x=1", "site.com?x=1"},
      {"https://\xC3\x9C" "BER.de/", "\xC3\xBC" "ber.de"},  // full Unicode lower-casing
      {"http://", ""},
      {"https:///x", ""},
      {"HTTPS://site.com", std::nullopt},
      {"ftp://site.com", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"page.html", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"site.com", std::nullopt},
  };
  // nullopt compares equal only to nullopt, so an empty host and a missing host are told apart
  // here.
  for (const auto& c : cases) EXPECT_EQ(extract_host(c.address), c.host) << c.address;
}

// Numeric and named references are decoded and tags dropped: "&#038;" gives "&" and "&#8217;"
// gives U+2019.
TEST(RenderedTitleText, ReferencesAreDecodedAndTagsDropped) {
  struct Case {
    const char* rendered;
    const char* text;
  };
  const Case cases[] = {
      {"Plain title", "Plain title"},
      {"Tools &#038; Equipment for Beginners", "Tools & Equipment for Beginners"},
      {"A Beginner&#8217;s Guide to Composting", "A Beginner\u2019s Guide to Composting"},
      {"Fish &amp; chips &lt;3", "Fish & chips <3"},
      {"<em>New</em> tips", "New tips"},
      {"Caf&eacute; cr&egrave;me", "Caf\u00e9 cr\u00e8me"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered_title_text(c.rendered), c.text) << c.rendered;
}

TEST(ParseHtmlContent, LinksAreClassifiedByTheHostRule) {
  struct Case {
    std::string href;
    std::string site;
    bool internal;
  };
  std::vector<Case> cases{
      {"/", "https://site.com", true},
      {"/about/", "https://site.com", true},
      {" /x", "https://site.com", true},  // not root-relative, but no host either
      {"page.html", "https://site.com", true},
      {"?p=5", "https://site.com", true},
      {"mailto:a@site.com", "https://site.com", true},
      {"tel:+123", "https://site.com", true},
      {"javascript:void(0)", "https://site.com", true},
      {"HTTPS://other.com/x", "https://site.com", true},
      {"https://site.com/x", "https://site.com", true},
      {"https://SITE.com/x", "https://site.com", true},
      {"//SITE.COM/x", "https://site.com", true},
      {"//other.com/x", "https://site.com", false},
      {"https://www.site.com/x", "https://site.com", false},
      {"https://site.com:8080/x", "https://site.com", false},
      {"http://other.org", "https://site.com", false},
      {"https://site.com/x", "site.com", false},  // a site stored without scheme
      {"//site.com/x", "site.com", false},
      {"/x", "site.com", true},
  };
  for (const auto& c : cases) {
    // Each href sits in a single anchor, so exactly one link must come back.
    auto parsed = parse_html_content("<p><a href=\"" + c.href + "\">go</a></p>", c.site);
    ASSERT_EQ(parsed.links.size(), 1u) << c.href;
    EXPECT_EQ(parsed.links[0].url, c.href);
    EXPECT_EQ(parsed.links[0].is_internal, c.internal) << c.href << " on " << c.site;
    // The counts must agree with the one link's flag.
    EXPECT_EQ(parsed.internal_link_count, c.internal ? 1 : 0);
    EXPECT_EQ(parsed.external_link_count, c.internal ? 0 : 1);
  }
}

// Every start or end tag inside an anchor adds a space, then the ends are trimmed: "<b>A</b>
// <i>B</i>" gives "A", a space for </b>, the literal space, a space for <i>, then "B". Script text
// inside an anchor stays. A link is skipped when it has no href, an empty href, an href that
// begins with "#", or anchor text that trims to nothing. Duplicates and links inside nav or footer
// are kept.
TEST(ParseHtmlContent, AnchorTextAndSkippedLinks) {
  struct Case {
    std::string html;
    std::vector<std::string> anchors;  // of the links kept, in order
  };
  std::vector<Case> cases{
      {"<a href=\"/x\">word <b>bold</b></a>", {"word  bold"}},
      {"<a href=\"/x\"><b>A</b> <i>B</i></a>", {"A   B"}},
      {"<a href=\"/x\">  padded\n</a>", {"padded"}},
      {"<a href=\"/x\">a&nbsp;b&amp;c &lt;d&gt;</a>", {"a\xC2\xA0" "b&c <d>"}},
      {"<a href=\"/x\"><span><em>deep</em></span> text</a>", {"deep  text"}},
      {"<a href=\"/x\">x<script>var s;</script></a>", {"x var s;"}},
      {"<a href=\"/x\"><img src=\"i.png\" alt=\"alt text\"></a>", {}},
      {"<a href=\"/x\">&nbsp;</a>", {}},
      {"<a>no href</a><a href=\"\">empty</a><a href=\"#top\">hash</a>", {}},
      {"<a href=\" #top\">spaced hash</a>", {"spaced hash"}},
      {"<a href=\"/x\">same</a><a href=\"/x\">same</a>", {"same", "same"}},
      {"<nav><a href=\"/menu\">Menu</a></nav><footer><a href=\"/f\">Foot</a></footer>", {"Menu", "Foot"}},
      {"<svg><a href=\"/svg-link\"><text>svg</text></a></svg>", {"svg"}},
      {"<svg><a xlink:href=\"/only-xlink\"><text>x</text></a></svg>", {}},
      {"<A HREF=\"/upper\">Upper</A>", {"Upper"}},
      // The parser reopens the unclosed link inside the next paragraph.
      {"<p><a href=\"/unclosed\">open <p>next", {"open", "next"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_html_content(c.html, kSite);
    std::vector<std::string> anchors;
    for (const auto& link : parsed.links) anchors.push_back(link.anchor_text);
    EXPECT_EQ(anchors, c.anchors) << c.html;
  }
}

// The href is only entity-decoded: a trailing space and upper-case scheme and host stay as
// written.
TEST(ParseHtmlContent, HrefIsDecodedButOtherwiseUntouched) {
  auto parsed = parse_html_content("<a href=\"/a?x=1&amp;y=2 \">q</a><a href='HTTP://Other.com/P'>r</a>", kSite);
  ASSERT_EQ(parsed.links.size(), 2u);
  EXPECT_EQ(parsed.links[0].url, "/a?x=1&y=2 ");
  EXPECT_EQ(parsed.links[1].url, "HTTP://Other.com/P");
}

// Script, style, iframe, noscript, nav, aside and footer elements are dropped with everything
// inside them, as are comments. Each text node is trimmed and the nodes are joined by one space,
// so inner runs of spaces survive while "two</b>three" becomes "two three". No-break, ideographic
// and em spaces separate words, and an invalid byte such as 0xFF becomes U+FFFD.
TEST(ParseHtmlContent, VisibleTextAndWordCount) {
  struct Case {
    std::string html;
    std::string text;
    int words;
  };
  std::vector<Case> cases{
      {"", "", 0},
      {"<p>a</p><script>x y</script><p>b</p>", "a b", 2},
      {"<p>one <b>two</b>three</p>", "one two three", 3},
      {"<p>a&nbsp;b</p>", "a\xC2\xA0" "b", 2},
      {"<p>x\xE3\x80\x80y\xE2\x80\x83z</p>", "x\xE3\x80\x80y\xE2\x80\x83z", 3},  // ideographic and em space
      {"<div><nav><ul><li>Home</li></ul></nav><p>Body text</p><aside>Side</aside></div>", "Body text", 2},
      {"<style>p{}</style><iframe>frame</iframe><noscript><p>enable js</p></noscript><p>kept</p>", "kept", 1},
      {"<footer><div><p>deep footer</p></div></footer><p>after</p>", "after", 1},
      {"<!-- a comment --><p>text</p>", "text", 1},
      {"<p>  spaced   out  </p>", "spaced   out", 2},
      {"caf\xC3\xA9 <em>&eacute;t&eacute;</em>", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9", 2},
      {"<p>unclosed <b>bold <i>both", "unclosed bold both", 3},
      {"<table><tr><td>cell</td></tr></table>tail", "cell tail", 2},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", 1},
  };
  for (const auto& c : cases) {
    auto parsed = parse_html_content(c.html, kSite);
    EXPECT_EQ(parsed.text, c.text) << c.html;
    EXPECT_EQ(parsed.word_count, c.words) << c.html;
  }
}

// Anchor text also counts as visible text: "a x b".
TEST(ParseHtmlContent, CountsMatchTheLinks) {
  auto parsed = parse_html_content(
      "<p><a href=\"/a\">a</a> <a href=\"https://x.org\">x</a> <a href=\"https://site.com/b\">b</a></p>", kSite);
  ASSERT_EQ(parsed.links.size(), 3u);
  EXPECT_EQ(parsed.internal_link_count, 2);
  EXPECT_EQ(parsed.external_link_count, 1);
  EXPECT_EQ(parsed.text, "a x b");
}

// Ordinary posts that leave out optional end tags or leave formatting open: every link
// survives, however many rows or paragraphs the post has.
TEST(ParseHtmlContent, MarkupWithoutOptionalEndTagsKeepsEveryLink) {
  // Every href is distinct, so checking the last link's URL proves that the end of a long post was
  // kept.
  auto link = [](int i) { return "<a href=\"/post-" + std::to_string(i) + "\">post " + std::to_string(i) + "</a>"; };
  struct Case {
    std::string name;
    std::string html;
    int links;
  };
  std::vector<Case> cases;
  std::string rows = "<table>";
  // No row or cell is ever closed, so the tree builder must close each one implicitly.
  for (int i = 0; i < 400; ++i) rows += "<tr><td>" + link(i);
  cases.push_back({"400 rows without </td></tr>", rows + "</table>", 400});
  std::string cells = "<table>";
  for (int i = 0; i < 300; ++i) cells += "<tr><td>a<td>" + link(i) + "</tr>";
  cases.push_back({"300 rows of unclosed cells", cells + "</table>", 300});
  std::string tables;
  for (int i = 0; i < 300; ++i) tables += "<table><tr><td>a<td>" + link(i) + "</td></tr></table>";
  cases.push_back({"300 tables each missing one </td>", tables, 300});
  std::string paragraphs;
  for (int i = 0; i < 700; ++i) paragraphs += "<p><b>Note " + link(i) + "</p>";
  cases.push_back({"700 paragraphs with an unclosed <b>", paragraphs, 700});
  std::string items = "<ul>";
  for (int i = 0; i < 600; ++i) items += "<li><em>" + link(i) + "<dl><dt>t<dd>d</dl>";
  cases.push_back({"600 unclosed list items with unclosed emphasis", items + "</ul>", 600});
  for (const auto& c : cases) {
    auto parsed = parse_html_content(c.html, kSite);
    ASSERT_EQ(parsed.links.size(), static_cast<std::size_t>(c.links)) << c.name;
    // c.links - 1 is the index of the final link built.
    EXPECT_EQ(parsed.links.back().url, "/post-" + std::to_string(c.links - 1)) << c.name;
    EXPECT_EQ(parsed.internal_link_count, c.links) << c.name;
  }
}

// The inputs are huge, deeply nested or malformed. The parse must finish with a bounded number of
// links, and the two counts must still add up to the links kept.
TEST(ParseHtmlContent, HostileMarkupStaysBounded) {
  std::vector<std::string> inputs;
  auto repeat = [](std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
  };
  // A run of 200000 nested divs goes past the nesting limit. The /deep anchor's start tag is
  // dropped, but its text is kept.
  inputs.push_back("<a href=\"/top\">top</a>" + repeat("<div>", 200000) + "<a href=\"/deep\">deep</a>" +
                   repeat("</div>", 200000));
  inputs.push_back(repeat("<b>", 100000) + "x");
  inputs.push_back(repeat("<span><div></span>", 50000) + "y");
  inputs.push_back(repeat("<table><td>", 50000) + "z");
  inputs.push_back(repeat("<svg><g a=b/>", 50000));
  inputs.push_back(repeat("<a href=/x>", 50000) + "w");
  inputs.push_back(repeat("<p><!--", 50000));
  inputs.push_back(repeat("<<>></", 100000));
  // One MiB of "<" characters and no tags at all.
  inputs.push_back(std::string(1 << 20, '<'));
  for (const auto& input : inputs) {
    auto parsed = parse_html_content(input, kSite);
    EXPECT_LE(parsed.links.size(), 50000u);
    EXPECT_EQ(parsed.internal_link_count + parsed.external_link_count, static_cast<int>(parsed.links.size()));
  }
  // Start tags nested past the limit are dropped; their text stays.
  auto deep = parse_html_content(inputs[0], kSite);
  // "deep" survives as plain text even though its anchor was dropped.
  EXPECT_EQ(deep.text, "top deep");
  ASSERT_EQ(deep.links.size(), 1u);
  // Only the link opened before the deep nesting is kept.
  EXPECT_EQ(deep.links[0].url, "/top");
}

}  // namespace
}  // namespace tavrin::parser::html
