/*
 * Wraps one gumbo parse and reads its tree without recursion. Document moves the input into a heap
 * string and points gumbo's allocator at its own arena, so the tree, the source text and all parse
 * memory live and die together. Node reads GumboNode fields after checking the node type. Both
 * walks keep an explicit stack, so deep trees cost heap memory rather than call stack. The parse
 * functions first run the input through limit_nesting and parse the flattened copy only when one
 * comes back.
 */
#include "parser/document.h"

#include <vector>

#include "parser/nesting_guard.h"
#include "utils/ascii.h"

namespace tavrin::parser {

namespace {

using utils::ascii_iequals;

// Only document, element and template nodes carry a child vector. Every other kind gives nullptr,
// which callers treat as having no children.
const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    default: return nullptr;
  }
}

}  // namespace

// Template nodes count as elements. Every type not listed, such as text, white space and CDATA,
// falls to Text.
NodeKind Node::kind() const {
  switch (node_->type) {
    case GUMBO_NODE_DOCUMENT: return NodeKind::Document;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return NodeKind::Element;
    case GUMBO_NODE_COMMENT: return NodeKind::Comment;
    default: return NodeKind::Text;
  }
}

GumboTag Node::tag() const { return is_element() ? node_->v.element.tag : GUMBO_TAG_UNKNOWN; }

// For a tag the parser does not know, original_tag holds the raw tag text.
// gumbo_tag_from_original_text narrows that to the bare name before it is lower-cased, so
// "<My-Widget a=1>" gives "my-widget".
std::string Node::tag_name() const {
  if (!is_element()) return {};
  const GumboElement& element = node_->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  return utils::ascii_lowercase(std::string_view(original.data, original.length));
}

GumboNamespaceEnum Node::element_namespace() const {
  return is_element() ? node_->v.element.tag_namespace : GUMBO_NAMESPACE_HTML;
}

// Linear scan in attribute order. Namespaced attributes are passed over, and the first
// case-insensitive name match wins.
std::optional<std::string_view> Node::attribute(std::string_view name) const {
  if (!is_element()) return std::nullopt;
  const GumboVector& attributes = node_->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && ascii_iequals(attribute->name, name)) {
      return std::string_view(attribute->value);
    }
  }
  return std::nullopt;
}

// Splits the attribute at HTML white space and compares each token exactly, so case matters. For
// class=" a  b", asking for "b" skips the space, tests "a", skips two spaces and matches "b". The
// empty-name check keeps the empty token left after trailing spaces from ever matching.
bool Node::has_class(std::string_view class_name) const {
  auto classes = attribute("class");
  if (!classes || class_name.empty()) return false;
  std::string_view rest = *classes;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!rest.empty()) {
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    if (rest.substr(0, end) == class_name) return true;
    rest.remove_prefix(end);
  }
  return false;
}

// Container nodes have no text of their own. Text, white space, CDATA and comment nodes all share
// the v.text layout read here.
std::string_view Node::text() const {
  if (node_->type == GUMBO_NODE_DOCUMENT || node_->type == GUMBO_NODE_ELEMENT ||
      node_->type == GUMBO_NODE_TEMPLATE) {
    return {};
  }
  return node_->v.text.text;
}

Node Node::parent() const { return Node(node_->parent); }

std::size_t Node::child_count() const {
  const GumboVector* children = children_of(node_);
  return children ? children->length : 0;
}

// Precondition: index < child_count(). The node must also be a kind with children, since
// children_of would otherwise return nullptr and be dereferenced.
Node Node::child(std::size_t index) const {
  return Node(static_cast<const GumboNode*>(children_of(node_)->data[index]));
}

// Pre-order walk, with the separator placed only between consecutive text nodes, white-space-only
// ones included. With " ", "<p>a<b>b</b></p>" gives "a b".
std::string Node::text_content(std::string_view separator) const {
  std::string out;
  bool first = true;
  walk(*this, [&](Node node) {
    if (node.is_text()) {
      if (!first) out.append(separator);
      out.append(node.text());
      first = false;
    }
    return Walk::Continue;
  });
  return out;
}

// Pops one node per step. Walk::Stop returns at once, and SkipChildren visits the node but pushes
// none of its children.
void walk(Node root, const std::function<Walk(Node)>& visit) {
  std::vector<const GumboNode*> stack{root.raw()};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    Walk next = visit(Node(node));
    if (next == Walk::Stop) return;
    if (next == Walk::SkipChildren) continue;
    if (const GumboVector* children = children_of(node)) {
      // Children are pushed last-first so that the first child is popped next, which keeps
      // document order.
      for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
  }
}

// Each frame holds a node, its child vector and the index of the next child to enter. A node is
// left once that index passes the end. Nodes that got SkipChildren never get a frame, so leave is
// not called for them. After Stop, the nodes still open are never left.
void walk(Node root, utils::FunctionRef<Walk(Node)> enter, utils::FunctionRef<void(Node)> leave) {
  struct Open {
    const GumboNode* node;
    const GumboVector* children;
    unsigned next;
  };
  auto open = [&](const GumboNode* node, std::vector<Open>& stack) {
    Walk next = enter(Node(node));
    // Only Walk::Continue opens a frame, which makes a later leave call possible.
    if (next == Walk::Continue) stack.push_back({node, children_of(node), 0});
    return next != Walk::Stop;
  };
  std::vector<Open> stack;
  if (!open(root.raw(), stack)) return;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.children != nullptr && top.next < top.children->length) {
      // top.next is advanced before open runs, because open's push_back can reallocate the stack
      // and leave top dangling. top is not touched again in this pass.
      const auto* child = static_cast<const GumboNode*>(top.children->data[top.next++]);
      if (!open(child, stack)) return;
      continue;
    }
    const GumboNode* done = top.node;
    stack.pop_back();
    leave(Node(done));
  }
}

// A bump allocator: the parse makes many small allocations that all die together. Its
// memory starts zeroed: gumbo 0.10.1 reads a field of its parser state before writing it,
// so that with recycled memory the same input could parse to different trees.
struct Document::Arena {
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::byte* next = nullptr;
  std::size_t left = 0;

  void* allocate(std::size_t size) {
    // Rounds up to a multiple of 16, so 20 becomes 32 and every offset within a block stays
    // 16-aligned.
    size = (size + 15) & ~std::size_t{15};
    // Requests over 16 KiB get their own block of exactly that size. next and left are left alone,
    // so small requests keep filling the current block.
    if (size > kBlockSize / 4) {
      blocks.push_back(std::make_unique<std::byte[]>(size));
      return blocks.back().get();
    }
    // The unused rest of the current block is abandoned and a fresh 64 KiB block is started.
    // make_unique on a byte array value-initialises it, which supplies the zeroed memory described
    // above.
    if (size > left) {
      blocks.push_back(std::make_unique<std::byte[]>(kBlockSize));
      next = blocks.back().get();
      left = kBlockSize;
    }
    void* out = next;
    next += size;
    left -= size;
    return out;
  }

  // Static trampolines matching gumbo's allocator signature; userdata carries the Arena.
  static void* allocate(void* arena, std::size_t size) { return static_cast<Arena*>(arena)->allocate(size); }
  // Individual frees do nothing. All memory goes when the blocks vector is destroyed with the
  // document.
  static void deallocate(void*, void*) {}
};

Document::Document(std::string source, bool fragment)
    : source_(std::make_unique<std::string>(std::move(source))),
      arena_(std::make_unique<Arena>()),
      fragment_(fragment) {
  options_ = kGumboDefaultOptions;
  options_.allocator = &Arena::allocate;
  options_.deallocator = &Arena::deallocate;
  options_.userdata = arena_.get();
  options_.max_errors = 0;  // the error list is never read; keep it from growing
  // With a body context in the HTML namespace, gumbo parses the input as body content.
  if (fragment) {
    options_.fragment_context = GUMBO_TAG_BODY;
    options_.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  // The tree points into source_, so the string must stay at this address as long as output_ is
  // used.
  output_ = gumbo_parse_with_options(&options_, source_->data(), source_->size());
}

// limit_nesting returns nullopt when it dropped nothing, and then the input is copied unchanged.
Document Document::parse_fragment(std::string_view html) {
  auto limited = limit_nesting(html);
  return Document(limited ? std::move(*limited) : std::string(html), true);
}

// The Document context lets the guard detect quirks mode from the doctype.
Document Document::parse(std::string_view html) {
  auto limited = limit_nesting(html, kMaxNestingDepth, ParseContext::Document);
  return Document(limited ? std::move(*limited) : std::string(html), false);
}

// Moving the unique_ptrs keeps the source and arena at their addresses, so the copied output_
// stays valid. The source's output_ is nulled because it no longer owns that memory.
Document::Document(Document&& other) noexcept
    : source_(std::move(other.source_)),
      arena_(std::move(other.arena_)),
      options_(other.options_),
      output_(other.output_),
      fragment_(other.fragment_) {
  other.output_ = nullptr;
}

// Overwriting source_ and arena_ frees the old parse as a whole.
Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    source_ = std::move(other.source_);
    arena_ = std::move(other.arena_);
    options_ = other.options_;
    output_ = other.output_;
    fragment_ = other.fragment_;
    other.output_ = nullptr;
  }
  return *this;
}

// The arena frees the whole parse.
Document::~Document() = default;

// Needs a document that was not moved from, since output_ is null after a move.
Node Document::root() const { return Node(fragment_ ? output_->root : output_->document); }

}  // namespace tavrin::parser
