// The nesting guard against the real parser: ordinary markup, also without optional end
// tags, is never touched; hostile markup is flattened so that the tree stays bounded; and
// foreign elements that derail gumbo never reach it.
#include <gtest/gtest.h>

#include <random>

#include "parser/document.h"
#include "parser/nesting_guard.h"

namespace tavrin::parser {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

std::size_t max_depth(Node root) {
  // Depth by walking parents of every node would be quadratic; track it per node instead.
  std::size_t deepest = 0;
  std::vector<std::pair<Node, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (std::size_t i = 0; i < node.child_count(); ++i) stack.emplace_back(node.child(i), depth + 1);
  }
  return deepest;
}

TEST(NestingGuard, OrdinaryMarkupIsLeftAlone) {
  std::vector<std::string> inputs{
      "<p>a<p>b<p>c",
      "<ul><li>1<li>2<li>3</ul>",
      "<div><span>x</span></div><script>if (a < b) { document.write('<div><div>'); }</script>",
      "<svg><path d='M0'/><path/><g><circle/></g></svg>",
      "<table><tr><td>1<td>2<tr><td>3</table>",
      "<!-- <div><div><div> --><p title='<div>'>x</p>",
  };
  std::string many_paragraphs;
  for (int i = 0; i < 2000; ++i) many_paragraphs += "<p>para " + std::to_string(i);
  inputs.push_back(many_paragraphs);
  std::string many_items = "<ul>";
  for (int i = 0; i < 2000; ++i) many_items += "<li>item";
  inputs.push_back(many_items + "</ul>");
  for (const auto& input : inputs) EXPECT_FALSE(limit_nesting(input, 64)) << input.substr(0, 80);
}

TEST(NestingGuard, DeepMarkupIsFlattenedAndTheTreeStaysBounded) {
  auto repeat = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
  };
  struct Case {
    std::string name;
    std::string html;
  };
  std::vector<Case> cases{
      {"divs", repeat("<div>", 5000) + "text"},
      {"formatting", repeat("<b>", 5000) + "text"},
      {"reopened formatting", repeat("<div><b id=x>", 3000) + repeat("</div>", 3000) + "text"},
      {"misnested ends", repeat("<span><div></span>", 3000) + "text"},
      {"ignored ends", repeat("<div><object></div>", 3000) + "text"},
      {"tables", repeat("<table><td>", 3000) + "text"},
      {"foreign", "<svg>" + repeat("<g a=b/>", 5000) + "</svg>text"},
      {"adoption", repeat("<b><div>", 3000) + repeat("</b>", 3000) + "text"},
      {"body tags", repeat("<div><body>", 3000) + repeat("</body>", 3000) + "text"},
      {"comment ends", repeat("<div><!--->", 3000) + "text"},
  };
  for (const auto& c : cases) {
    auto limited = limit_nesting(c.html, 100);
    ASSERT_TRUE(limited) << c.name;
    auto doc = Document::parse_fragment(c.html);  // the document applies the default limit
    EXPECT_LE(max_depth(doc.root()), 4 * kMaxNestingDepth) << c.name;
    auto small = Document::parse_fragment(*limited);
    EXPECT_LE(max_depth(small.root()), 4 * 100u) << c.name;
    EXPECT_NE(small.root().text_content().find("text"), std::string::npos) << c.name;
  }
}

// Posts as editors and page builders write them: optional end tags left out, formatting
// left open across blocks, misnested inline markup. The guard must see the tree's real
// depth (a few levels at most here) however long the post is, so that a limit just above
// that depth drops nothing, and a limit just below it does.
TEST(NestingGuard, CountsTheRealDepthOfOrdinaryMarkup) {
  struct Case {
    std::string name;
    std::string html;
  };
  std::vector<Case> cases{
      {"rows without </td></tr>", "<table>" + repeat("<tr><td><a href=/x>x</a>", 400) + "</table>"},
      {"rows of unclosed cells", "<table>" + repeat("<tr><td>a<td><a href=/x>x</a></tr>", 300) + "</table>"},
      {"tables each missing one </td>", repeat("<table><tr><td>a<td>b</td></tr></table>", 300)},
      {"paragraphs with an unclosed <b>", repeat("<p><b>x <a href=/x>y</a></p>", 700)},
      {"paragraphs with unclosed formatting", repeat("<p>a<i>b<strong>c<u>d", 500)},
      {"nested lists without </li>", repeat("<ul><li>a<li>b<ol><li>c<li>d</ol><li>e</ul>", 300)},
      {"definition lists", repeat("<dl><dt>t<dd>d<dt>t<dd><p>d</dl>", 300)},
      {"misnested formatting", repeat("<b>a<i>b</b>c</i>", 500)},
      {"formatting around blocks", repeat("<b>a<div>b</b>c</div>", 500)},
      {"unclosed anchors", repeat("<a href=/x>one <a href=/y>two", 500)},
      {"forms", repeat("<form><input><div>x</div></form>", 300)},
      {"headings without ends", repeat("<h2>a<h3>b<p>c", 300)},
      {"select options", repeat("<select><option>a<option>b<optgroup><option>c</select>", 300)},
      {"ruby", repeat("<ruby>a<rb>b<rt>c<rp>d</ruby>", 300)},
      {"inline svg icons", repeat("<a href=/x><svg><path d=M0/><g><circle/></g></svg>label</a>", 300)},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse_fragment(c.html);
    std::size_t depth = max_depth(doc.root());
    ASSERT_LT(depth, 16u) << c.name;
    // A table cell needs room for an implied body section and row above it.
    EXPECT_FALSE(limit_nesting(c.html, depth + 2)) << c.name;
    EXPECT_TRUE(limit_nesting(c.html, depth - 2)) << c.name;  // the deepest element is at depth - 1
  }
}

// The same over a mix of such blocks in random order, against the tree gumbo builds. The
// spans and formatting left open really do nest deeper and deeper; the guard follows the
// tree within a few levels either way.
TEST(NestingGuard, FollowsTheTreeOfRandomOrdinaryPosts) {
  const std::vector<std::string> blocks{
      "<p>text <b>bold <a href=\"/x\">link</a></p>",
      "<p><em>open emphasis",
      "<table><tr><td>a<td><a href=\"/y\">b</a><tr><th>c</table>",
      "<table><tr><td>a<td>b</tr></table>",
      "<ul><li>one<li>two<ul><li>inner</ul><li>three</ul>",
      "<h2>Heading</h2>",
      "<div class=\"wp-block\"><figure><img src=x><figcaption>c</figcaption></figure></div>",
      "<blockquote><p>quote</blockquote>",
      "<strong>stray",
      "</strong>",
      "<span class=s>span",
      "<dl><dt>t<dd>d</dl>",
      "<p>a<br>b <a href=\"/z\">c</a>",
      "<font color=red>red",
      "<script>var a = '<div>';</script>",
  };
  std::mt19937 random(43);
  std::uniform_int_distribution<std::size_t> pick(0, blocks.size() - 1);
  for (int round = 0; round < 30; ++round) {
    std::string html;
    for (int i = 0; i < 400; ++i) html += blocks[pick(random)];
    auto doc = Document::parse_fragment(html);
    std::size_t depth = max_depth(doc.root());
    EXPECT_FALSE(limit_nesting(html, depth + 4)) << "round " << round << ", depth " << depth;
    EXPECT_TRUE(limit_nesting(html, depth - 3)) << "round " << round << ", depth " << depth;
  }
}

// Every input here once slipped past a guard that read tags without the tree builder's
// rules, so that gumbo still built a tree thousands of levels deep.
TEST(NestingGuard, TreesStayBoundedWhereTheParserDepartsFromTheMarkup) {
  struct Case {
    std::string name;
    std::string html;
  };
  std::vector<Case> cases{
      {"end tags inside escaped script text", repeat("<div><script><!--<script></script></div>--></script>", 3000)},
      {"a dropped tag joining its neighbours", repeat("<div>", 600) + repeat("<<div>div>", 3000)},
      {"HTML start tags inside svg", "<svg>" + repeat("<div>", 5000)},
      {"unknown end tags close unknown elements", repeat("<x-a><x-b></x-c>", 3000)},
      {"forms closed around open elements", repeat("<form><div></form>", 3000)},
      {"a formatting element met a fourth time", repeat("<u><strong><em><rt><optgroup><nav></u></em>", 2000)},
      {"formatting end tags without formatting", repeat("<b><b><b><b></b></b></b><span></b>", 2000)},
      {"anchors inside anchors", repeat("<a href=x><div><a href=y>", 3000)},
  };
  for (const auto& c : cases) {
    auto limited = limit_nesting(c.html, 100);
    ASSERT_TRUE(limited) << c.name;
    auto small = Document::parse_fragment(*limited);
    EXPECT_LE(max_depth(small.root()), 4 * 100u) << c.name;
    auto doc = Document::parse_fragment(c.html);  // the default limit
    EXPECT_LE(max_depth(doc.root()), 4 * kMaxNestingDepth) << c.name;
  }
}

// Short tag patterns repeated many times: whatever the tree builder does with them, the
// guard keeps the tree within a small distance of the limit.
TEST(NestingGuard, RepeatedRandomPatternsStayNearTheLimit) {
  const std::vector<std::string> pieces{
      "<p>", "</p>", "<div>", "</div>", "<span>", "<b>", "</b>", "<b id=1>", "<i>", "</i>", "<em>", "</em>",
      "<a href=x>", "</a>", "<nobr>", "<font color=red>", "<ul>", "<li>", "</li>", "<dl>", "<dd>", "<table>",
      "</table>", "<tr>", "</tr>", "<td>", "</td>", "<caption>", "<colgroup>", "<col>", "<select>", "<option>",
      "<svg>", "</svg>", "<g>", "<math>", "<mi>", "<foreignObject>", "<desc>", "<template>", "</template>",
      "<form>", "</form>", "<button>", "<object>", "</object>", "<x-c>", "</x-c>", "<ruby>", "<rt>", "<h1>",
      "<isindex>", "<main>", "</main>", "<nav>", "<noscript>", "<input type=hidden>", "x", " ", "<br>", "</br>"};
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(2, 8);
  constexpr std::size_t kLimit = 40;
  for (int round = 0; round < 400; ++round) {
    std::string pattern;
    for (int i = length(random); i > 0; --i) pattern += pieces[pick(random)];
    std::string html = repeat(pattern, 150);
    auto limited = limit_nesting(html, kLimit);
    auto doc = Document::parse_fragment(limited ? *limited : html);
    EXPECT_LE(max_depth(doc.root()), 2 * kLimit + 16) << pattern;
  }
}

// gumbo 0.10 resets its insertion mode by tag name alone, so an SVG or MathML element named
// html, head, td or select sends it into a mode it then aborts in. Such elements, and
// framesets, are dropped before the parse; the text around them stays.
TEST(NestingGuard, ForeignElementsThatDerailTheParserAreDropped) {
  const std::vector<std::string> fragments{
      "<svg><html><desc><table></table></body>text",
      "<svg><head><desc><template></template></body>text",
      "<math><html><mi><select><input type=hidden></body>text",
      "<svg><html><foreignObject><select><select></body>text",
  };
  for (const auto& html : fragments) {
    EXPECT_TRUE(limit_nesting(html)) << html;
    auto doc = Document::parse_fragment(html);
    EXPECT_EQ(doc.root().text_content(), "text") << html;
  }
  const std::vector<std::string> documents{
      "<table><svg><td><foreignObject><select></table>text",
      "<table><svg><select><foreignObject><select><tbody>text",
      repeat("<frameset>", 3000) + "text",
  };
  for (const auto& html : documents) {
    EXPECT_TRUE(limit_nesting(html, kMaxNestingDepth, ParseContext::Document)) << html.substr(0, 80);
    auto doc = Document::parse(html);
    EXPECT_NE(doc.root().text_content().find("text"), std::string::npos) << html.substr(0, 80);
    EXPECT_LE(max_depth(doc.root()), 8u) << html.substr(0, 80);
  }
}

// In a document without a standards doctype (quirks mode) a table stays inside an open
// paragraph; with one it closes the paragraph. Either way the depth does not grow.
TEST(NestingGuard, DocumentsFollowTheirDoctype) {
  std::string body = repeat("<p>a<table><tr><td>b</table>c", 500);
  for (std::string prefix : {"", "<!DOCTYPE html>", "<!-- c --> <!doctype HTML>"}) {
    std::string html = prefix + body;
    auto doc = Document::parse(html);
    std::size_t depth = max_depth(doc.root());
    EXPECT_LT(depth, 12u) << prefix;
    EXPECT_FALSE(limit_nesting(html, depth, ParseContext::Document)) << prefix;
  }
}

}  // namespace
}  // namespace tavrin::parser
