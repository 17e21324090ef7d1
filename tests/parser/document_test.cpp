#include <gtest/gtest.h>

#include "parser/document.h"
#include "parser/nesting_guard.h"
#include "parser/selector.h"

namespace tavrin::parser {
namespace {

std::vector<std::string> ids(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (Node node : nodes) out.emplace_back(node.attribute("id").value_or("?"));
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

constexpr std::string_view kPage = R"(
<header id="h"><nav id="n"><a id="a1" href="/">Home</a></nav></header>
<main id="m" role="main">
  <article id="art" class="post entry-content">
    <p id="p1" class="lead">First <a id="a2" href="/x" rel="nofollow">x</a></p>
    <div id="d1" class="content"><p id="p2">Second</p></div>
  </article>
</main>
<div id="d2" data-role="main"><P ID="p3">Upper</P></div>
)";

TEST(Selector, MatchesTypeIdClassAttributeAndCombinators) {
  auto doc = Document::parse_fragment(kPage);
  struct Case {
    std::string selector;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases{
      {"p", {"p1", "p2", "p3"}},
      {"P", {"p1", "p2", "p3"}},
      {"#d1", {"d1"}},
      {".entry-content", {"art"}},
      {"article.post.entry-content", {"art"}},
      {".missing", {}},
      {"[role=\"main\"]", {"m"}},
      {"[role=main]", {"m"}},
      {"[data-role]", {"d2"}},
      {"a[rel=nofollow]", {"a2"}},
      {"main p", {"p1", "p2"}},
      {"article > p", {"p1"}},
      {"main > p", {}},
      {"main div > p", {"p2"}},
      {"nav a, article a", {"a1", "a2"}},
      {"*[href]", {"a1", "a2"}},
  };
  for (const auto& c : cases) {
    auto selector = Selector::parse(c.selector);
    ASSERT_TRUE(selector) << c.selector << ": " << selector.error();
    EXPECT_EQ(ids(select_all(doc.root(), *selector)), c.expected) << c.selector;
  }
  auto first = select_first(doc.root(), "article, main, .entry-content");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->attribute("id"), "m");
}

TEST(Selector, MalformedSelectorsAreRefused) {
  for (std::string text : {"", "p >", "a[", "a[href", "a:hover", "a ~ b", "#", ". x", ",p"}) {
    EXPECT_FALSE(Selector::parse(text)) << text;
  }
  auto doc = Document::parse_fragment("<p>x</p>");
  EXPECT_TRUE(select_all(doc.root(), "p:first").empty());
}

TEST(Document, NodesAttributesAndText) {
  auto doc = Document::parse_fragment("<p class=\" a  b \">Hi &amp; <my-widget Data-X=\"1\">there</my-widget></p>");
  auto p = select_first(doc.root(), "p");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->has_class("a"));
  EXPECT_TRUE(p->has_class("b"));
  EXPECT_FALSE(p->has_class("a  b"));
  EXPECT_EQ(p->text_content(), "Hi & there");
  EXPECT_EQ(p->text_content("|"), "Hi & |there");
  auto widget = select_first(doc.root(), "my-widget");
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->tag(), GUMBO_TAG_UNKNOWN);
  EXPECT_EQ(widget->tag_name(), "my-widget");
  EXPECT_EQ(widget->attribute("data-x"), "1");
  EXPECT_EQ(widget->parent(), *p);

  // The fragment's nodes hang directly below the root element.
  EXPECT_EQ(doc.root().child_count(), 1u);
  EXPECT_EQ(doc.root().child(0), *p);

  // A moved document keeps its tree valid, also for a short source.
  Document moved = Document::parse_fragment("<x-y>t</x-y>");
  Document target = std::move(moved);
  auto custom = select_first(target.root(), "x-y");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->tag_name(), "x-y");
}

TEST(Document, WalkCanSkipAndStop) {
  auto doc = Document::parse_fragment("<div><p>1</p><nav><p>2</p></nav><p>3</p></div><p>4</p>");
  std::string seen;
  walk(doc.root(), [&](Node node) {
    if (node.is_element() && node.tag() == GUMBO_TAG_NAV) return Walk::SkipChildren;
    if (node.is_text()) seen += std::string(node.text());
    return node.is_text() && node.text() == "3" ? Walk::Stop : Walk::Continue;
  });
  EXPECT_EQ(seen, "13");
  auto whole = Document::parse("<!doctype html><title>T</title><p>x");
  EXPECT_EQ(whole.root().kind(), NodeKind::Document);
  EXPECT_EQ(whole.root().text_content("/"), "T/x");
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

}  // namespace
}  // namespace tavrin::parser
