// A model of the HTML5 tree builder's stack of open elements, fed with tags only.
//
// `TreeModel` follows the insertion modes of the HTML5 parsing algorithm as gumbo 0.10.1
// (Debian 12) implements them: in body, the table modes, select, template and foreign
// content; implied end tags of paragraphs, list items, cells, rows and table sections;
// the list of active formatting elements with its reconstruction, Noah's Ark clause and
// the adoption agency; scopes and special elements. Where gumbo departs from the current
// standard the model follows gumbo, as its differential tests show: any unknown end tag
// closes the nearest unknown element, a formatting end tag never falls back to the generic
// end-tag rule, the adoption agency leaves a formatting element met a fourth time open,
// applet/marquee/object end tags look in table scope, main is not special, a fragment
// parse never leaves foreign content, and a form end tag in a template only closes a form
// on top.
//
// It builds no tree and keeps no text. Each open element carries its depth in the tree,
// which is not always its place on the stack (gumbo moves elements, and takes some off the
// stack that stay ancestors); `depth` adds the formatting elements that the next text
// would reopen. `limit_nesting` (nesting_guard.h) uses it to drop only the start tags that
// would really nest too deep.
//
// Every step costs at most a walk over the open elements or the formatting list, both of
// which the caller keeps bounded by dropping start tags. Not thread-safe; one model per
// document.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::parser {

// How the tokenizer reads what follows a start tag the tree builder inserted.
enum class TextMode {
  Markup,      // tags and text as usual
  RcData,      // text up to the element's end tag (title, textarea)
  RawText,     // the same without character references (style, xmp, iframe, noembed, noframes)
  ScriptData,  // script text, with its escaped sections
  PlainText,   // text to the end of the input
};

// One start tag as the tree builder sees it. Attributes are summarised to what can change
// the tree's shape.
struct StartTag {
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::string_view name;  // as written; foreign end tags are matched by it
  bool self_closing = false;
  std::uint64_t attributes = 0;  // a digest of the attribute set (Noah's Ark compares sets)
  bool hidden_input = false;     // type="hidden"
  bool font_with_style = false;  // a color, face or size attribute (leaves foreign content)
  bool html_encoding = false;    // encoding="text/html" or "application/xhtml+xml"
};

class TreeModel {
 public:
  // `fragment`: the content of a body element is parsed; gumbo then never leaves foreign
  // content for an HTML start tag (the old fragment case of the algorithm): inside an open
  // svg or math element every start tag opens a foreign element. `quirks`: a document
  // parsed in quirks mode, where a table does not close a paragraph.
  TreeModel(bool fragment, bool quirks);

  // How deep the next element would sit in the tree: the depth of the current node (the
  // root is 0) plus the formatting elements waiting to be reopened above it.
  std::size_t depth() const { return el(open_.back()).depth + pending_; }

  // Whether the start tag must not reach the parser:
  // - it could take the tree deeper than `max_depth` (void and raw-text elements and
  //   self-closing foreign elements are leaves and never do);
  // - it would open an SVG or MathML element named like a table, select, template or
  //   document element: gumbo resets its insertion mode by tag name alone, so such an
  //   element sends it into a mode whose element is not open, where it aborts on an
  //   assertion or builds a tree this model does not follow (neither language has
  //   elements of these names);
  // - it is a frameset, which replaces the body only at the very start of a document and
  //   is never content.
  bool drops(const StartTag& tag, std::size_t max_depth) const;

  // Whether the tokenizer reads a CDATA section here (the current node is foreign).
  bool in_foreign_content() const;

  // The tree builder's handling of one token. A raw-text element's end tag belongs to the
  // tokenizer's text mode and is not passed here.
  TextMode start_tag(const StartTag& tag);
  void end_tag(GumboTag tag, std::string_view name);
  // A run of character data; `non_space` tells whether it holds more than white space.
  void characters(bool non_space);

 private:
  void html_characters(bool non_space);
  enum class Ns : std::uint8_t { Html, Svg, MathMl };
  enum class Mode : std::uint8_t {
    InBody,
    InTable,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InSelect,
    InSelectInTable,
    InTemplate,
  };
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table, Select };

  struct Element {
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    Ns ns = Ns::Html;
    bool alive = false;             // not on the free list
    bool open = false;              // on the stack of open elements
    bool listed = false;            // referenced by the list of active formatting elements
    bool html_integration = false;  // svg foreignObject, desc, title; annotation-xml as HTML
    std::uint32_t depth = 0;  // in the tree; not always the place on the stack
    std::string_view name;
    std::uint64_t attributes = 0;
  };
  using Id = std::uint32_t;
  static constexpr Id kMarker = ~Id{0};
  static constexpr Id kNone = ~Id{0};

  // Elements.
  Id create(const Element& element);
  Id clone(Id id);
  void set_state(Id id, bool open, bool listed);
  void release(Id id);
  void flush_released();
  void set_form(Id id);
  Element& el(Id id) { return elements_[id]; }
  const Element& el(Id id) const { return elements_[id]; }
  const Element& current() const { return el(open_.back()); }
  bool current_is(GumboTag tag) const;
  static bool is_html(const Element& element, GumboTag tag) { return element.ns == Ns::Html && element.tag == tag; }
  static bool same_name(const Element& element, GumboTag tag, std::string_view name);
  static bool is_special(const Element& element);
  static bool is_boundary(const Element& element, Scope scope);
  std::size_t open_count(GumboTag tag) const { return html_open_[tag]; }

  // The stack of open elements.
  Id push(const StartTag& tag, Ns ns);
  Id push_html(GumboTag tag);
  void pop();
  void erase_open(std::size_t index);
  void pop_until(GumboTag tag);
  void pop_until_cell();
  void pop_while_not(std::initializer_list<GumboTag> tags);
  bool in_scope(GumboTag tag, Scope scope = Scope::Default) const;
  bool element_in_scope(Id id) const;
  std::size_t index_of_open(Id id) const;
  void generate_implied_end_tags(GumboTag except = GUMBO_TAG_LAST);
  void generate_all_implied_end_tags();
  void close_p();
  void close_list_item(GumboTag tag);
  void reset_mode();

  // The list of active formatting elements.
  void add_formatting(Id id);
  void add_marker() { formatting_.push_back(kMarker); }
  void remove_formatting(std::size_t index);
  std::size_t index_of_formatting(Id id) const;
  void clear_to_marker();
  void reconstruct();
  void adoption_agency(GumboTag tag);

  // Insertion modes.
  bool leaves_foreign_content(const StartTag& tag) const;
  bool html_content_for(const StartTag& tag) const;
  bool html_content_for_characters() const;
  TextMode dispatch_start(const StartTag& tag);
  TextMode html_start(const StartTag& tag);
  void html_end(GumboTag tag);
  TextMode foreign_start(const StartTag& tag);
  void foreign_end(GumboTag tag, std::string_view name);
  TextMode body_start(const StartTag& tag);
  void body_end(GumboTag tag);
  void any_other_end(GumboTag tag);
  TextMode head_start(const StartTag& tag);
  TextMode table_start(const StartTag& tag);
  void table_end(GumboTag tag);
  TextMode caption_start(const StartTag& tag);
  void caption_end(GumboTag tag);
  void close_caption();
  TextMode column_group_start(const StartTag& tag);
  void column_group_end(GumboTag tag);
  TextMode table_body_start(const StartTag& tag);
  void table_body_end(GumboTag tag);
  TextMode row_start(const StartTag& tag);
  void row_end(GumboTag tag);
  void close_row();
  TextMode cell_start(const StartTag& tag);
  void cell_end(GumboTag tag);
  void close_cell();
  TextMode select_start(const StartTag& tag);
  void select_end(GumboTag tag);
  void close_select();
  TextMode template_start(const StartTag& tag);
  void template_end();
  void switch_template_mode(Mode mode);
  bool table_section_in_scope() const;
  bool heading_in_scope() const;
  Id last_formatting(GumboTag tag) const;

  bool fragment_;
  bool quirks_;
  Mode mode_ = Mode::InBody;
  std::vector<Element> elements_;
  std::vector<Id> free_;
  std::vector<Id> released_;  // freed once the current token is done (ids stay unique meanwhile)
  std::vector<Id> open_;
  std::vector<Id> formatting_;
  std::vector<Mode> template_modes_;
  std::vector<std::uint32_t> html_open_;  // open HTML elements per tag
  std::size_t pending_ = 0;               // listed elements that are not open
  Id form_ = kNone;
};

}  // namespace tavrin::parser
