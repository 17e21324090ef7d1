/*
 * Parses a small CSS selector text into groups of compounds and tests elements against them from
 * the rightmost compound up through the ancestors. Reader is a cursor over the selector text,
 * read_compound consumes one compound from it, and Selector::parse joins compounds with the child
 * and descendant combinators and splits groups at commas. matches tries each group in turn, and
 * select_all and select_first walk the tree from a root and collect or stop at matching elements.
 * A parsed Selector holds no state beyond its groups, so matching only reads it.
 */
#include "parser/selector.h"

#include "utils/ascii.h"

namespace tavrin::parser {

namespace {

using utils::ascii_lowercase;

// Any byte at or above 0x80 counts as a name character, so UTF-8 names pass through byte by byte
// without being decoded.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  void skip() { ++at_; }
  // Reports whether any space was consumed; parse relies on this to tell a descendant combinator
  // from characters it cannot read.
  bool skip_spaces() {
    std::size_t start = at_;
    while (!done() && is_space(peek())) ++at_;
    return at_ != start;
  }
  std::string name() {
    std::size_t start = at_;
    while (!done() && is_name_char(peek())) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }
  // A quoted value ends at the next matching quote with no escape handling, so 'a"b' gives a"b. An
  // unterminated quote gives none, and so does a bare value with no name characters, as in "[a=]".
  std::optional<std::string> quoted_or_bare() {
    char quote = peek();
    if (quote == '"' || quote == '\'') {
      std::size_t close = text_.find(quote, at_ + 1);
      if (close == std::string_view::npos) return std::nullopt;
      std::string value(text_.substr(at_ + 1, close - at_ - 1));
      at_ = close + 1;
      return value;
    }
    std::string value = name();
    if (value.empty()) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads an optional type or "*", then any run of "#id", ".class" and "[attr]" parts, and stops
// without consuming at the first other character. A lone "*" is a valid compound whose tag stays
// empty, which matches every element.
tl::expected<Selector::Compound, std::string> read_compound(Reader& reader) {
  Selector::Compound compound;
  bool any = false;
  if (reader.peek() == '*') {
    reader.skip();
    any = true;
  } else if (is_name_char(reader.peek())) {
    compound.tag = ascii_lowercase(reader.name());
    // gumbo_tag_enum gives GUMBO_TAG_UNKNOWN for names it does not know; matches_compound then
    // compares those by name.
    compound.known_tag = gumbo_tag_enum(compound.tag->c_str());
    any = true;
  }
  while (!reader.done()) {
    char c = reader.peek();
    if (c == '#' || c == '.') {
      reader.skip();
      std::string value = reader.name();
      // A "#" or "." followed by no name, as in "div.", is an error rather than an empty id or
      // class.
      if (value.empty()) return tl::unexpected(std::string("empty id or class in selector"));
      if (c == '#') {
        compound.id = value;
      } else {
        compound.classes.push_back(value);
      }
    } else if (c == '[') {
      reader.skip();
      reader.skip_spaces();
      // The attribute name is lower-cased for case-insensitive lookup, while the value is kept
      // exactly as written.
      Selector::AttributeTest test{ascii_lowercase(reader.name()), std::nullopt};
      if (test.name.empty()) return tl::unexpected(std::string("empty attribute name in selector"));
      reader.skip_spaces();
      if (reader.peek() == '=') {
        reader.skip();
        reader.skip_spaces();
        test.value = reader.quoted_or_bare();
        if (!test.value) return tl::unexpected(std::string("bad attribute value in selector"));
        reader.skip_spaces();
      }
      // Any other operator, such as "[a~=b]", leaves something other than "]" here and is
      // rejected.
      if (reader.peek() != ']') return tl::unexpected(std::string("unsupported attribute test in selector"));
      reader.skip();
      compound.attributes.push_back(std::move(test));
    } else {
      break;
    }
    any = true;
  }
  if (!any) return tl::unexpected(std::string("unsupported selector"));
  return compound;
}

// Every part present in the compound has to hold; a compound with no parts, from "*", matches any
// element.
bool matches_compound(const Selector::Compound& compound, Node node) {
  if (!node.is_element()) return false;
  if (compound.tag) {
    // Known names compare as enums (gumbo's enum and its normalised name are one to one).
    if (compound.known_tag != GUMBO_TAG_UNKNOWN ? node.tag() != compound.known_tag
                                                : node.tag_name() != *compound.tag) {
      return false;
    }
  }
  if (compound.id) {
    auto id = node.attribute("id");
    if (!id || *id != *compound.id) return false;
  }
  for (const auto& class_name : compound.classes) {
    if (!node.has_class(class_name)) return false;
  }
  for (const auto& test : compound.attributes) {
    auto value = node.attribute(test.name);
    if (!value || (test.value && *value != *test.value)) return false;
  }
  return true;
}

}  // namespace

// Each pass reads one compound, then optional spaces, then ">" or ",". For "ul > li a, p" this
// gives two groups: ul, li marked as child of ul, a as descendant; and p.
tl::expected<Selector, std::string> Selector::parse(std::string_view text) {
  Selector selector;
  Reader reader(text);
  reader.skip_spaces();
  Complex complex;
  bool child_next = false;
  while (!reader.done()) {
    auto compound = read_compound(reader);
    if (!compound) return tl::unexpected(compound.error());
    compound->child_of_previous = child_next;
    child_next = false;
    complex.push_back(std::move(*compound));
    bool spaced = reader.skip_spaces();
    if (reader.peek() == '>') {
      reader.skip();
      reader.skip_spaces();
      child_next = true;
    } else if (reader.peek() == ',') {
      reader.skip();
      reader.skip_spaces();
      selector.groups_.push_back(std::move(complex));
      complex.clear();
    } else if (!spaced && !reader.done()) {
      return tl::unexpected("unsupported selector syntax near '" + std::string(1, reader.peek()) + "'");
    }
  }
  // Empty text, a trailing ">" or a trailing comma leaves an empty complex or a pending child flag
  // and fails.
  if (complex.empty() || child_next) return tl::unexpected(std::string("incomplete selector"));
  selector.groups_.push_back(std::move(complex));
  return selector;
}

// Matches right to left. For a descendant combinator every ancestor is tried, which backtracks, so
// "div p" still matches when the nearest div fails an earlier part.
bool Selector::matches_complex(const Complex& complex, std::size_t index, Node node) const {
  if (!matches_compound(complex[index], node)) return false;
  if (index == 0) return true;
  if (complex[index].child_of_previous) {
    Node parent = node.parent();
    return parent && matches_complex(complex, index - 1, parent);
  }
  for (Node ancestor = node.parent(); ancestor; ancestor = ancestor.parent()) {
    if (matches_complex(complex, index - 1, ancestor)) return true;
  }
  return false;
}

bool Selector::matches(Node node) const {
  for (const auto& complex : groups_) {
    // parse stores only nonempty groups, so size() - 1 names the rightmost compound.
    if (matches_complex(complex, complex.size() - 1, node)) return true;
  }
  return false;
}

std::vector<Node> select_all(Node root, const Selector& selector) {
  std::vector<Node> found;
  walk(root, [&](Node node) {
    if (selector.matches(node)) found.push_back(node);
    return Walk::Continue;
  });
  return found;
}

std::optional<Node> select_first(Node root, const Selector& selector) {
  std::optional<Node> found;
  walk(root, [&](Node node) {
    if (!selector.matches(node)) return Walk::Continue;
    found = node;
    // Stop ends the walk at the first match, which is the first in document order.
    return Walk::Stop;
  });
  return found;
}

std::vector<Node> select_all(Node root, std::string_view selector) {
  auto parsed = Selector::parse(selector);
  // A parse error is not reported here; the text form simply matches nothing.
  return parsed ? select_all(root, *parsed) : std::vector<Node>{};
}

std::optional<Node> select_first(Node root, std::string_view selector) {
  auto parsed = Selector::parse(selector);
  return parsed ? select_first(root, *parsed) : std::nullopt;
}

}  // namespace tavrin::parser
