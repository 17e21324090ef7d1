/*
 * Tests the Gumbo-based parser's Document and Selector. It parses an HTML fragment, then checks
 * the supported selector forms (type, id, class, attribute, descendant, child, and comma lists)
 * against the ids of the elements each one matches, in document order. It also covers the refusal
 * of unsupported syntax, node accessors and text joining, and how walk() skips and stops.
 */
#include <gtest/gtest.h>

#include "parser/document.h"
#include "parser/selector.h"

namespace tavrin::parser {
namespace {

// A node without an id shows as "?", so a wrong match still appears in the compared list.
std::vector<std::string> ids(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (Node node : nodes) out.emplace_back(node.attribute("id").value_or("?"));
  return out;
}

// The upper-case P and ID on the last element test that tag and attribute names match without
// regard to case.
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
  // Results come in document order: "main > p" matches nothing because p1 sits inside the article,
  // not directly under main.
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
  // The first match is taken in document order, not selector order, so main ("m") wins over the
  // article listed first.
  auto first = select_first(doc.root(), "article, main, .entry-content");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->attribute("id"), "m");
}

TEST(Selector, MalformedSelectorsAreRefused) {
  // Pseudo-classes and the sibling combinator are refused. select_all given an unparsable selector
  // string returns no nodes rather than an error.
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
  // Classes are split on whitespace, so the attribute's raw spacing never forms a class.
  EXPECT_FALSE(p->has_class("a  b"));
  EXPECT_EQ(p->text_content(), "Hi & there");
  // The separator goes between text nodes, which here are "Hi & " and "there".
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
  // Skipping nav's children hides "2", and stopping at "3" hides "4", leaving "13".
  walk(doc.root(), [&](Node node) {
    if (node.is_element() && node.tag() == GUMBO_TAG_NAV) return Walk::SkipChildren;
    if (node.is_text()) seen += std::string(node.text());
    return node.is_text() && node.text() == "3" ? Walk::Stop : Walk::Continue;
  });
  EXPECT_EQ(seen, "13");
  // A full document's root is the Document node, and its text joins the title and the body: "T/x".
  auto whole = Document::parse("<!doctype html><title>T</title><p>x");
  EXPECT_EQ(whole.root().kind(), NodeKind::Document);
  EXPECT_EQ(whole.root().text_content("/"), "T/x");
}

}  // namespace
}  // namespace tavrin::parser
