// An HTML5 parse (gumbo) and read-only access to its tree.
//
// `Document` owns one parse and frees it when destroyed; `Node` is a cheap view into that
// tree, valid while its document lives. The parse allocates from an arena of the document,
// freed at once (no per-node frees, no recursive teardown). Markup nested beyond kMaxNestingDepth is
// flattened first (see nesting_guard.h), so any input parses in linear time and every
// walk over the tree is iterative. A Document is not copyable; reading one from several
// threads at once is safe.
//
// Typical use:
//   auto doc = parser::Document::parse_fragment(html);
//   for (parser::Node a : parser::select_all(doc.root(), "a[href]")) { ... }
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gumbo.h>

#include "utils/function_ref.h"

namespace tavrin::parser {

enum class NodeKind { Document, Element, Text, Comment };

class Node {
 public:
  Node() = default;
  explicit Node(const GumboNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node& other) const { return node_ == other.node_; }

  NodeKind kind() const;
  bool is_element() const { return kind() == NodeKind::Element; }
  // Character data: text, white space and CDATA.
  bool is_text() const { return kind() == NodeKind::Text; }

  // Elements: the tag (GUMBO_TAG_UNKNOWN for a name the parser does not know) and the
  // lower-case tag name; SVG and MathML elements keep their own names here.
  GumboTag tag() const;
  std::string tag_name() const;
  GumboNamespaceEnum element_namespace() const;

  // Elements: the value of the attribute `name` (any letter case) that has no namespace,
  // so `xlink:href` is never `href`. None when absent.
  std::optional<std::string_view> attribute(std::string_view name) const;
  bool has_class(std::string_view class_name) const;

  // Text and comment nodes: their text, character references decoded.
  std::string_view text() const;

  Node parent() const;
  std::size_t child_count() const;
  Node child(std::size_t index) const;

  // Every text node below this one in document order, joined with `separator`.
  std::string text_content(std::string_view separator = "") const;

  const GumboNode* raw() const { return node_; }

 private:
  const GumboNode* node_ = nullptr;
};

// What a walk does after visiting a node.
enum class Walk { Continue, SkipChildren, Stop };

// Visits `root` and every node below it in document order, without recursion.
void walk(Node root, const std::function<Walk(Node)>& visit);

// The same with a second call after a node's children: `leave` runs for every node whose
// `enter` returned Walk::Continue, once all nodes below it were visited. Neither call may
// outlive the walk. After Walk::Stop nothing more is called.
void walk(Node root, utils::FunctionRef<Walk(Node)> enter, utils::FunctionRef<void(Node)> leave);

class Document {
 public:
  // Parses `html` as the content of a body element (the usual shape of post content).
  static Document parse_fragment(std::string_view html);
  // Parses `html` as a whole document.
  static Document parse(std::string_view html);

  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // A fragment: the html element that holds the fragment's nodes as its children.
  // A document: the document node.
  Node root() const;

 private:
  Document(std::string source, bool fragment);

  struct Arena;

  std::unique_ptr<std::string> source_;  // the parse points into it: kept at one address
  std::unique_ptr<Arena> arena_;         // every allocation of the parse
  GumboOptions options_{};
  GumboOutput* output_ = nullptr;
  bool fragment_ = false;
};

}  // namespace tavrin::parser
