/*
 * Converts an HTML subtree to Markdown in one depth-first walk with enter and leave callbacks,
 * sending each element's behaviour through the `Kind` of its tag. Inline text builds up in a stack
 * of frames: the bottom frame holds the current paragraph, and link and emphasis frames wrap their
 * own text as they close. Block elements end the run, write it out and ask for a separator, which
 * `write_line` emits together with the quote and list-item prefixes of the open containers. Table
 * cells are gathered into rows and written when the table closes. Inside a cell, block structure
 * falls back to spaces. Code blocks, inline code and headings read their subtree directly and skip
 * its children.
 */
#include "pipeline/markdown_converter.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "pipeline/markdown_syntax.h"
#include "utils/unicode.h"

namespace tavrin::pipeline {

namespace {

using parser::Node;
using parser::Walk;
using markdown_syntax::is_html_space;

// Both `enter` and `leave` dispatch on this classification, so a tag moved between kinds changes
// its opening and closing handling together.
enum class Kind {
  Dropped,
  Heading,
  Block,
  List,
  ListItem,
  Quote,
  Code,
  Rule,
  Table,
  Row,
  Cell,
  Caption,
  Link,
  Strong,
  Emphasis,
  Strike,
  InlineCode,
  Break,
  Image,
  Inline,
};

Kind kind_of(Node node) {
  // Elements from foreign namespaces such as SVG or MathML are dropped together with their whole
  // subtree.
  if (node.element_namespace() != GUMBO_NAMESPACE_HTML) return Kind::Dropped;
  switch (node.tag()) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED:
      // Dropped elements have their children skipped, so no text inside them reaches the output.
      return Kind::Dropped;
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
      return Kind::Heading;
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_MULTICOL:
      return Kind::Block;
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
      return Kind::List;
    case GUMBO_TAG_LI:
      return Kind::ListItem;
    case GUMBO_TAG_BLOCKQUOTE:
      return Kind::Quote;
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
      return Kind::Code;
    case GUMBO_TAG_HR:
      return Kind::Rule;
    case GUMBO_TAG_TABLE:
      return Kind::Table;
    case GUMBO_TAG_TR:
      return Kind::Row;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return Kind::Cell;
    case GUMBO_TAG_CAPTION:
      return Kind::Caption;
    case GUMBO_TAG_A:
      return Kind::Link;
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_B:
      return Kind::Strong;
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
      return Kind::Emphasis;
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
      return Kind::Strike;
    case GUMBO_TAG_CODE:
      return Kind::InlineCode;
    case GUMBO_TAG_BR:
      return Kind::Break;
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
      return Kind::Image;
    default:
      // Unlisted tags (span, for instance) pass their children through with no markup of their
      // own.
      return Kind::Inline;
  }
}

// Text gathered for one inline run. The bottom frame of a paragraph, a table cell or a
// caption starts a fresh run; link and emphasis frames wrap their text when they close.
struct Frame {
  // Paragraph, Cell, Caption and Discard begin a run; the remaining types wrap text and close back
  // into the frame below them.
  enum Type { Paragraph, Cell, Caption, Discard, Link, Strong, Emphasis, Strike } type;
  // The element that opened the frame; `leave` compares it with the element being left to know
  // which frame to close. It is null for the paragraph and discard frames.
  const GumboNode* node = nullptr;
  std::string text;
  // A link split by a block inside it is written as plain text: repeating its address
  // for every block would let a small input grow without bound.
  bool plain = false;

  // `at_space` and `end_run` stop looking down the stack once they reach a frame like this.
  bool is_run_start() const { return type == Paragraph || type == Cell || type == Caption || type == Discard; }
};

// The values are ordered so that `std::max` keeps the stronger request: None < Newline < Blank.
enum class Separator { None, Newline, Blank };

// A container that prefixes the lines written inside it.
struct Container {
  enum Type { Quote, Item } type;
  std::string marker;  // list item: "- " or "3. "
  Separator entry;     // what separates its first line from the line before it
  // The marker goes on the item's first line only; the lines after it are indented by the marker's
  // width.
  bool marker_pending = true;
  // Until this becomes true, `write_line` takes `entry` as the separator rather than the pending
  // one.
  bool has_written = false;
};

struct ListState {
  bool ordered = false;
  // The number the next item of an ordered list gets, starting at the `start` attribute or 1.
  long long next = 1;
  bool in_item = false;  // nested directly in a list item
};

struct TableState {
  // Rows keep only their own cells, which `leave_cell` has already escaped; they are written when
  // the table closes.
  std::vector<std::vector<std::string>> rows;
  std::string caption;
};

// Tries the attributes in order and returns the first usable value. Example: src="data:…" together
// with data-src="/a.png" gives "/a.png".
std::optional<std::string> image_source(Node node) {
  auto usable = [](std::optional<std::string_view> value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    std::string trimmed = markdown_syntax::collapse_html_space(*value);
    // Inline data: images are bulky base64 and say nothing.
    if (trimmed.empty() || trimmed.starts_with("data:")) return std::nullopt;
    return trimmed;
  };
  for (std::string_view name : {"src", "data-src", "data-lazy-src", "data-original"}) {
    if (auto source = usable(node.attribute(name))) return source;
  }
  return std::nullopt;
}

// Looks at the class tokens of the pre element, then at those of its first element child when that
// child is a code element. Example: class="hl language-c++" gives "c++", while a bare "language-"
// or "lang-" token is skipped.
std::string code_language(Node pre) {
  auto from_classes = [](Node node) -> std::string {
    auto classes = node.attribute("class");
    if (!classes) return {};
    std::string_view rest = *classes;
    while (!rest.empty()) {
      std::size_t end = 0;
      while (end < rest.size() && !is_html_space(rest[end])) ++end;
      std::string_view token = rest.substr(0, end);
      // One separator character is consumed; a run of spaces produces empty tokens, and these
      // match no prefix.
      rest.remove_prefix(end < rest.size() ? end + 1 : end);
      for (std::string_view prefix : {"language-", "lang-"}) {
        if (!token.starts_with(prefix) || token.size() == prefix.size()) continue;
        std::string_view language = token.substr(prefix.size());
        bool plain = std::all_of(language.begin(), language.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '+' || c == '#' || c == '.' || c == '-';
        });
        if (plain) return std::string(language);
      }
    }
    return {};
  };
  std::string language = from_classes(pre);
  for (std::size_t i = 0; language.empty() && i < pre.child_count(); ++i) {
    Node child = pre.child(i);
    if (child.is_element()) {
      if (child.tag() == GUMBO_TAG_CODE) language = from_classes(child);
      // Only the first element child is looked at, whatever its tag.
      break;
    }
  }
  return language;
}

// The text of a code block as written: text verbatim, `br` and the ends of block
// elements (some highlighters wrap each line in one) as line breaks.
std::string code_text(Node pre) {
  std::string text;
  auto enter = [&](Node node) {
    if (node.is_text()) {
      text.append(node.text());
      return Walk::SkipChildren;
    }
    if (!node.is_element()) return Walk::SkipChildren;
    Kind kind = kind_of(node);
    if (kind == Kind::Dropped) return Walk::SkipChildren;
    if (kind == Kind::Break) {
      text.push_back('\n');
      return Walk::SkipChildren;
    }
    return Walk::Continue;
  };
  auto leave = [&](Node node) {
    // The pre element adds no break of its own; `enter_code` strips any trailing newlines in any
    // case.
    if (node == pre) return;
    Kind kind = kind_of(node);
    bool block = kind == Kind::Block || kind == Kind::ListItem || kind == Kind::Heading || kind == Kind::Row;
    // A break is added only when the text does not already end in one, so
    // `<div>a</div><div>b</div>` gives "a\nb\n".
    if (block && !text.empty() && text.back() != '\n') text.push_back('\n');
  };
  parser::walk(pre, enter, leave);
  return text;
}

// The plain text of an element, white space collapsed: for headings and code spans.
std::string plain_text(Node root) {
  std::string text;
  parser::walk(root, [&](Node node) {
    if (node.is_text()) {
      text.append(node.text());
    } else if (node.is_element()) {
      Kind kind = kind_of(node);
      if (kind == Kind::Dropped) return Walk::SkipChildren;
      // A `br` counts as a space, so the words on either side of it stay apart once the text is
      // collapsed.
      if (kind == Kind::Break) text.push_back(' ');
    }
    return Walk::Continue;
  });
  return markdown_syntax::collapse_html_space(text);
}

class Converter {
 public:
  std::string run(Node root) {
    // The paragraph frame at the bottom of the stack is what `flush_paragraph` reads.
    frames_.push_back({Frame::Paragraph, nullptr, {}});
    parser::walk(
        root, [this](Node node) { return enter(node); }, [this](Node node) { leave(node); });
    while (frames_.size() > 1) close_frame();
    flush_paragraph();
    return std::move(out_);
  }

 private:
  Walk enter(Node node) {
    if (node.is_text()) {
      append_text(node.text());
      return Walk::SkipChildren;
    }
    if (!node.is_element()) return Walk::SkipChildren;
    switch (kind_of(node)) {
      case Kind::Dropped: return Walk::SkipChildren;
      case Kind::Heading: return enter_heading(node);
      case Kind::Block: block_boundary(); return Walk::Continue;
      case Kind::List: return enter_list(node);
      case Kind::ListItem: return enter_item();
      case Kind::Quote: return enter_quote();
      case Kind::Code: return enter_code(node);
      case Kind::Rule: return enter_rule();
      case Kind::Table: return enter_table();
      case Kind::Row: return enter_row();
      case Kind::Cell: return enter_cell(node, Frame::Cell);
      case Kind::Caption: return enter_cell(node, Frame::Caption);
      case Kind::Link: return open_frame(node, Frame::Link);
      case Kind::Strong: return open_frame(node, Frame::Strong);
      case Kind::Emphasis: return open_frame(node, Frame::Emphasis);
      case Kind::Strike: return open_frame(node, Frame::Strike);
      case Kind::InlineCode: return enter_inline_code(node);
      case Kind::Break: return enter_break();
      case Kind::Image: return enter_image(node);
      case Kind::Inline: return Walk::Continue;
    }
    return Walk::Continue;
  }

  void leave(Node node) {
    // The frame is found by the identity of its element, so the copies that `end_run` opens again,
    // which keep the same element, also close here.
    if (frames_.back().node == node.raw()) {
      Frame& top = frames_.back();
      if (top.type == Frame::Cell || top.type == Frame::Caption) {
        Frame cell = std::move(top);
        frames_.pop_back();
        leave_cell(std::move(cell));
      } else {
        close_frame();
      }
      return;
    }
    // Only the kinds that opened no frame of their own reach this point. An inner strong or
    // emphasis element that `open_frame` skipped falls through to the default.
    switch (kind_of(node)) {
      case Kind::Block: block_boundary(); break;
      case Kind::List: leave_list(); break;
      case Kind::ListItem: leave_container(Separator::Newline); break;
      case Kind::Quote: leave_container(Separator::Blank); break;
      case Kind::Table: leave_table(); break;
      default: break;
    }
  }

  // --- inline runs ---

  bool in_cell() const { return cell_depth_ > 0; }

  // Whether the run so far ends in white space (or is empty), looking through open
  // wrapper frames down to the frame that started the run.
  bool at_space() const {
    // Example: with the frames [Paragraph "Hello ", Strong ""], the empty strong frame is looked
    // through and the trailing space of the paragraph answers true.
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (!it->text.empty()) return it->text.back() == ' ' || it->text.back() == '\n';
      if (it->is_run_start()) return true;
    }
    return true;
  }

  // Any run of HTML white space becomes one space, even across text nodes and frames, because the
  // starting state comes from `at_space`. Example: "a " followed by "  b" gives "a b".
  void append_text(std::string_view text) {
    std::string& out = frames_.back().text;
    bool space = at_space();
    for (char c : text) {
      if (is_html_space(c)) {
        if (!space) out.push_back(' ');
        space = true;
      } else {
        out.push_back(c);
        space = false;
      }
    }
  }

  void append_space() {
    if (!at_space()) frames_.back().text.push_back(' ');
  }

  void append_line_break() {
    std::string& out = frames_.back().text;
    // A trailing space is dropped so that no written line ends in a space.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    out.push_back('\n');
  }

  void append_markup(std::string_view markup) { frames_.back().text.append(markup); }

  // When a frame of the same type is already open, no frame is pushed, and `leave` later finds
  // none for this element. Links always get a frame of their own.
  Walk open_frame(Node node, Frame::Type type) {
    // Nested emphasis of the same kind adds nothing.
    if (type != Frame::Link) {
      for (const Frame& frame : frames_) {
        if (frame.type == type) return Walk::Continue;
      }
    }
    frames_.push_back({type, node.raw(), {}});
    return Walk::Continue;
  }

  // Pops the top wrapper frame and adds its wrapped text to the frame below.
  void close_frame() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    const std::string& text = frame.text;
    std::size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\n')) ++begin;
    std::size_t end = text.size();
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\n')) --end;
    auto add_white = [&](std::string_view white) {
      if (white.empty()) return;
      if (white.find('\n') != std::string_view::npos && !in_cell()) {
        append_line_break();
      } else {
        append_space();
      }
    };
    std::string_view inner = std::string_view(text).substr(begin, end - begin);
    add_white(std::string_view(text).substr(0, begin));
    if (!inner.empty()) append_markup(wrap(frame, inner));
    // A frame holding nothing but white space adds its white space once, as the leading part, and
    // no markup.
    if (!inner.empty()) add_white(std::string_view(text).substr(end));
  }

  std::string wrap(const Frame& frame, std::string_view inner) const {
    std::string_view delimiter;
    switch (frame.type) {
      case Frame::Link: {
        // Set by `end_run` on a link interrupted by a block: every part of it is written as plain
        // text.
        if (frame.plain) return std::string(inner);
        auto href = Node(frame.node).attribute("href");
        std::string destination = href ? markdown_syntax::link_destination(*href) : std::string();
        // A link with no href, or with an href that `link_destination` turns into an empty string,
        // keeps only its text.
        if (destination.empty()) return std::string(inner);
        return "[" + std::string(inner) + "](" + destination + ")";
      }
      case Frame::Strong: delimiter = "**"; break;
      case Frame::Emphasis: delimiter = "*"; break;
      case Frame::Strike: delimiter = "~~"; break;
      default: return std::string(inner);
    }
    std::string out(delimiter);
    out.append(inner).append(delimiter);
    return out;
  }

  Walk enter_inline_code(Node node) {
    std::string code = plain_text(node);
    // An empty code span writes nothing.
    if (code.empty()) return Walk::SkipChildren;
    append_markup(markdown_syntax::code_span(code));
    return Walk::SkipChildren;
  }

  Walk enter_image(Node node) {
    auto source = image_source(node);
    if (!source) return Walk::SkipChildren;
    std::string destination = markdown_syntax::link_destination(*source);
    if (destination.empty()) return Walk::SkipChildren;
    std::string alt = markdown_syntax::collapse_html_space(node.attribute("alt").value_or(""));
    append_markup("![" + alt + "](" + destination + ")");
    return Walk::SkipChildren;
  }

  Walk enter_break() {
    if (in_cell()) {
      append_space();
    } else {
      // Outside a cell a `br` starts a new line within the same paragraph; inside a cell it is
      // only a space.
      append_line_break();
    }
    return Walk::SkipChildren;
  }

  // --- blocks ---

  // The edge of a block element. In a table cell it is a space; elsewhere the open
  // wrappers are closed, the paragraph is written, and the wrappers open again for what
  // follows the block (as a browser continues the formatting).
  void block_boundary() {
    if (in_cell()) {
      append_space();
      return;
    }
    end_run();
    request(Separator::Blank);
  }

  // Writes the paragraph gathered so far, closing the open wrappers around it and opening
  // them again for what follows.
  void end_run() {
    std::vector<Frame> reopen;
    while (!frames_.back().is_run_start()) {
      // Example: `<b>a<p>b</p>c</b>` gives the lines "**a**", "**b**" and "**c**". The open
      // wrapper is closed at each edge of the block and opened again with empty text. The copy is
      // marked plain so that a link split this way repeats no address.
      reopen.push_back({frames_.back().type, frames_.back().node, {}, true});
      frames_.back().plain = true;
      close_frame();
    }
    // At a cell, caption or discard frame nothing is flushed, so text stays where it was gathered.
    if (frames_.back().type == Frame::Paragraph) flush_paragraph();
    for (auto it = reopen.rbegin(); it != reopen.rend(); ++it) frames_.push_back(std::move(*it));
  }

  Walk enter_heading(Node node) {
    if (in_cell()) {
      append_space();
      return Walk::Continue;
    }
    block_boundary();
    std::string text(utils::trim_white_space(plain_text(node)));
    if (!text.empty()) {
      // Relies on the gumbo tags H1 to H6 having consecutive values, so H3 gives level 3.
      int level = static_cast<int>(node.tag() - GUMBO_TAG_H1) + 1;
      // Levels 1 and 2 are written with a ten-character underline, which `tidy_markdown` later
      // turns into "# " or "## ". Level 3 and deeper become "### text ###".
      if (level == 1 || level == 2) {
        write_line(text);
        write_line(std::string(10, level == 1 ? '=' : '-'));
      } else {
        std::string hashes(static_cast<std::size_t>(level), '#');
        write_line(hashes + " " + text + " " + hashes);
      }
    }
    request(Separator::Blank);
    return Walk::SkipChildren;
  }

  Walk enter_list(Node node) {
    if (in_cell()) {
      append_space();
      return Walk::Continue;
    }
    // A list right after its item's text follows on the next line.
    end_run();
    bool in_item = !containers_.empty() && containers_.back().type == Container::Item;
    request(in_item && containers_.back().has_written ? Separator::Newline : Separator::Blank);
    ListState list;
    list.ordered = node.tag() == GUMBO_TAG_OL;
    list.in_item = in_item;
    // The `start` attribute is read only for `ol`.
    if (auto start = node.attribute("start"); start && list.ordered) list.next = parse_start(*start);
    lists_.push_back(list);
    return Walk::Continue;
  }

  // Reads an optional sign followed by at most nine digits and ignores whatever comes after them.
  // Examples: "12abc" gives 12, "-3" gives -3, "x" gives 1 and "1234567890" gives 123456789.
  static long long parse_start(std::string_view text) {
    std::string trimmed = markdown_syntax::collapse_html_space(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == '-' || trimmed[at] == '+')) negative = trimmed[at++] == '-';
    long long value = 0;
    std::size_t digits = 0;
    while (at < trimmed.size() && trimmed[at] >= '0' && trimmed[at] <= '9' && digits < 9) {
      value = value * 10 + (trimmed[at++] - '0');
      ++digits;
    }
    if (digits == 0) return 1;
    return negative ? -value : value;
  }

  void leave_list() {
    if (in_cell()) {
      append_space();
      return;
    }
    end_run();
    if (lists_.empty()) return;
    bool in_item = lists_.back().in_item;
    lists_.pop_back();
    // A list nested in an item is followed by a line break, and any other list by a blank line.
    request(in_item ? Separator::Newline : Separator::Blank);
  }

  Walk enter_item() {
    if (in_cell()) {
      append_space();
      return Walk::Continue;
    }
    end_run();
    std::string marker = "- ";
    // Unordered lists, and items outside any list, get "- ". Example: with start="3" the items are
    // "3. ", then "4. ".
    if (!lists_.empty() && lists_.back().ordered) marker = std::to_string(lists_.back().next++) + ". ";
    open_container(Container::Item, std::move(marker), Separator::Newline);
    return Walk::Continue;
  }

  Walk enter_quote() {
    if (in_cell()) {
      append_space();
      return Walk::Continue;
    }
    block_boundary();
    open_container(Container::Quote, {}, Separator::Blank);
    return Walk::Continue;
  }

  // The container's first line is separated by what was asked before it opened (at
  // least `entry`); blocks at its start ask for nothing more.
  void open_container(Container::Type type, std::string marker, Separator entry) {
    // Beyond the depth limit a container is only counted. `leave_container` uses up these counted
    // ones before it pops real containers, which matches the nesting order.
    if (containers_.size() >= kMaxContainers) {
      ++unprefixed_containers_;
      request(entry);
      return;
    }
    // The entry is the stronger of the separator already pending and the container's own.
    containers_.push_back({type, std::move(marker), std::max(separator_, entry), true, false});
  }

  void leave_container(Separator after) {
    if (in_cell()) {
      append_space();
      return;
    }
    end_run();
    if (unprefixed_containers_ > 0) {
      --unprefixed_containers_;
    } else if (!containers_.empty()) {
      containers_.pop_back();
    }
    request(after);
  }

  Walk enter_code(Node node) {
    if (in_cell()) {
      // Inside a cell a code block becomes an inline code span of its collapsed text.
      std::string code = markdown_syntax::collapse_html_space(code_text(node));
      if (!code.empty()) append_markup(markdown_syntax::code_span(code));
      return Walk::SkipChildren;
    }
    block_boundary();
    std::string code = code_text(node);
    while (!code.empty() && code.back() == '\n') code.pop_back();
    // A block with nothing but white space writes no fence; it only asks for a blank line.
    bool blank = std::all_of(code.begin(), code.end(), is_html_space);
    if (!blank) {
      std::string fence = markdown_syntax::code_fence(code);
      // The language, if any, goes straight after the opening fence.
      write_line(fence + code_language(node));
      std::size_t start = 0;
      // Using `<=` writes the last line, the one after the final '\n'. Empty lines between are
      // kept as empty lines.
      while (start <= code.size()) {
        std::size_t end = code.find('\n', start);
        if (end == std::string::npos) end = code.size();
        write_line(std::string_view(code).substr(start, end - start));
        start = end + 1;
      }
      write_line(fence);
    }
    request(Separator::Blank);
    return Walk::SkipChildren;
  }

  Walk enter_rule() {
    if (in_cell()) {
      append_space();
      return Walk::SkipChildren;
    }
    block_boundary();
    write_line("* * *");
    request(Separator::Blank);
    return Walk::SkipChildren;
  }

  // --- tables ---

  Walk enter_table() {
    if (in_cell()) {
      append_space();
      return Walk::Continue;
    }
    block_boundary();
    tables_.push_back({});
    // Stray text in a table, outside its cells, goes to a frame nobody reads.
    frames_.push_back({Frame::Discard, nullptr, {}});
    return Walk::Continue;
  }

  Walk enter_row() {
    // A row outside any table, or one inside a cell, only marks a block edge.
    if (in_cell() || tables_.empty()) {
      block_boundary();
      return Walk::Continue;
    }
    tables_.back().rows.emplace_back();
    return Walk::Continue;
  }

  Walk enter_cell(Node node, Frame::Type type) {
    if (in_cell() || tables_.empty()) {
      block_boundary();
      return Walk::Continue;
    }
    // A cell that comes before any row gets a row created for it.
    if (type == Frame::Cell && tables_.back().rows.empty()) tables_.back().rows.emplace_back();
    frames_.push_back({type, node.raw(), {}});
    // While this is above zero, block handlers fall back to spaces.
    ++cell_depth_;
    return Walk::Continue;
  }

  void leave_cell(Frame frame) {
    --cell_depth_;
    std::string text(utils::trim_white_space(markdown_syntax::collapse_html_space(frame.text)));
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
      // Example: the cell text "a|b" is stored as "a\|b". The caption keeps its text unescaped.
      if (c == '|') escaped.push_back('\\');
      escaped.push_back(c);
    }
    if (frame.type == Frame::Caption) {
      tables_.back().caption = std::move(text);
    } else {
      tables_.back().rows.back().push_back(std::move(escaped));
    }
  }

  void leave_table() {
    // A table opened inside a cell pushed neither a table state nor a discard frame, so there is
    // nothing to pop here.
    if (in_cell() || tables_.empty()) {
      if (in_cell()) append_space();
      return;
    }
    frames_.pop_back();  // the discard frame
    TableState table = std::move(tables_.back());
    tables_.pop_back();
    // Rows left without cells are removed before anything is written.
    std::erase_if(table.rows, [](const auto& row) { return row.empty(); });
    bool any_text = false;
    for (const auto& row : table.rows) {
      for (const auto& cell : row) any_text = any_text || !cell.empty();
    }
    if (!table.caption.empty()) {
      // The caption is written as its own line before the rows, followed by a blank line.
      write_line(markdown_syntax::escape_line_start(table.caption));
      request(Separator::Blank);
    }
    if (any_text) {
      for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Rows keep their own number of cells: padding every row to the widest would
        // let a small input grow quadratically.
        std::string line = "|";
        for (const auto& cell : table.rows[r]) line.append(" ").append(cell).append(" |");
        write_line(line);
        // The rule line follows the first row and has as many cells as that row: two cells give "|
        // --- | --- |".
        if (r == 0) {
          std::string rule = "|";
          for (std::size_t c = 0; c < table.rows[r].size(); ++c) rule += " --- |";
          write_line(rule);
        }
      }
    }
    request(Separator::Blank);
  }

  // --- output ---

  void request(Separator separator) { separator_ = std::max(separator_, separator); }

  void flush_paragraph() {
    // The front of the stack is always the paragraph frame that `run` pushed.
    std::string text = std::move(frames_.front().text);
    frames_.front().text.clear();
    std::size_t begin = text.find_first_not_of(" \n");
    if (begin == std::string::npos) return;
    std::size_t end = text.find_last_not_of(" \n") + 1;
    std::string_view body = std::string_view(text).substr(begin, end - begin);
    std::size_t start = 0;
    // Each '\n' in the run starts a new line. The spaces around every line are trimmed, and two
    // breaks in a row write an empty line.
    while (start <= body.size()) {
      std::size_t stop = body.find('\n', start);
      if (stop == std::string_view::npos) stop = body.size();
      std::string_view line = body.substr(start, stop - start);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      write_line(markdown_syntax::escape_line_start(line));
      start = stop + 1;
    }
  }

  // Writes one line inside the open containers, after the separator asked for.
  void write_line(std::string_view line) {
    Separator separator = separator_;
    for (const Container& container : containers_) {
      // The outermost container that has written nothing yet decides the separator, using the
      // entry it was opened with.
      if (!container.has_written) {
        separator = container.entry;
        break;
      }
    }
    if (wrote_any_) {
      if (separator == Separator::Blank) {
        std::string blank;
        // A blank separator line carries the prefixes of the containers already written: inside a
        // quote it is ">", its trailing space removed, while item indentation trims away to
        // nothing.
        for (const Container& container : containers_) {
          if (!container.has_written) break;
          blank += container.type == Container::Quote ? std::string("> ") : std::string(container.marker.size(), ' ');
        }
        while (!blank.empty() && blank.back() == ' ') blank.pop_back();
        out_.push_back('\n');
        out_.append(blank);
      }
      // Lines are joined by '\n'; nothing goes before the first line.
      out_.push_back('\n');
    }
    for (Container& container : containers_) {
      if (container.type == Container::Quote) {
        out_.append("> ");
      } else if (container.marker_pending) {
        // The item marker is written once, on the item's first line.
        out_.append(container.marker);
        container.marker_pending = false;
      } else {
        out_.append(container.marker.size(), ' ');
      }
      container.has_written = true;
    }
    out_.append(line);
    wrote_any_ = true;
    separator_ = Separator::None;
  }

  std::string out_;
  // Keeps a separator from being written before the very first line.
  bool wrote_any_ = false;
  Separator separator_ = Separator::None;
  // Its front is always the bottom paragraph frame; reopened wrappers and cell frames sit above
  // it.
  std::vector<Frame> frames_;
  std::vector<Container> containers_;
  std::vector<ListState> lists_;
  std::vector<TableState> tables_;
  // Above zero while the walk is inside a table cell or caption.
  int cell_depth_ = 0;
  // Quotes and list items nested deeper than this add no prefix: the prefix of every line
  // would otherwise grow with the nesting.
  static constexpr std::size_t kMaxContainers = 32;
  // The number of containers past the limit that are open but were never pushed.
  std::size_t unprefixed_containers_ = 0;
};

}  // namespace

// A new Converter is made for each call, so no state carries over between conversions.
std::string html_node_to_markdown(parser::Node root) { return Converter().run(root); }

std::string html_fragment_to_markdown(std::string_view html) {
  auto document = parser::Document::parse_fragment(html);
  return html_node_to_markdown(document.root());
}

}  // namespace tavrin::pipeline
