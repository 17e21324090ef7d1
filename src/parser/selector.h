// A small CSS selector engine over parser::Node.
//
// Supported: type selectors ("a", "*"), "#id", ".class", attribute tests ("[href]",
// "[role=main]", "[role=\"main\"]"), compounds of these ("div.entry-content"), the
// descendant (" ") and child (">") combinators, and groups ("article, main"). Tag and
// attribute names compare without regard to ASCII case; values, ids and classes exactly.
// Matching walks ancestors for combinators, so cost grows with selector length times
// tree depth, which the parse bounds. A parsed Selector is immutable and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "parser/document.h"

namespace tavrin::parser {

class Selector {
 public:
  // Parses `text`; an unsupported or malformed selector gives an error text.
  static tl::expected<Selector, std::string> parse(std::string_view text);

  bool matches(Node node) const;

  struct AttributeTest {
    std::string name;
    std::optional<std::string> value;  // none: presence only
  };
  struct Compound {
    std::optional<std::string> tag;  // lower-case; none for "*" or no type
    GumboTag known_tag = GUMBO_TAG_UNKNOWN;  // `tag` as the parser's enum, when it has one
    std::optional<std::string> id;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
    bool child_of_previous = false;  // joined to the previous compound by ">"
  };
  using Complex = std::vector<Compound>;

 private:
  bool matches_complex(const Complex& complex, std::size_t index, Node node) const;
  std::vector<Complex> groups_;
};

// Every element below `root` (root included) that matches, in document order.
std::vector<Node> select_all(Node root, const Selector& selector);
// The first such element in document order.
std::optional<Node> select_first(Node root, const Selector& selector);

// The same with a selector text; a selector that does not parse matches nothing.
std::vector<Node> select_all(Node root, std::string_view selector);
std::optional<Node> select_first(Node root, std::string_view selector);

}  // namespace tavrin::parser
