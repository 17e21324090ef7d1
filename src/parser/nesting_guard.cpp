#include "parser/nesting_guard.h"

#include <gumbo.h>

#include <array>
#include <cstring>
#include <vector>

#include "utils/ascii.h"

namespace tavrin::parser {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
using utils::ascii_iequals;

bool is_one_of(GumboTag tag, std::initializer_list<GumboTag> tags) {
  for (GumboTag t : tags) {
    if (t == tag) return true;
  }
  return false;
}

// Elements the parser never keeps open (and the document-level ones it merges).
bool never_pushed(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BR, GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_HR,
                         GUMBO_TAG_IMG, GUMBO_TAG_IMAGE, GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK,
                         GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR,
                         GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_FRAME, GUMBO_TAG_HTML, GUMBO_TAG_BODY,
                         GUMBO_TAG_HEAD});
}

bool is_formatting(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT,
                         GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE,
                         GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
}

// Elements whose contents the tokenizer reads as text up to their end tag (outside SVG
// and MathML). noscript is not one: the parser runs without scripting.
bool is_raw_text(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TITLE, GUMBO_TAG_XMP,
                         GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_PLAINTEXT});
}

// A start tag of these closes an open element of the same name at the top of the stack.
bool closes_same(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_P, GUMBO_TAG_LI, GUMBO_TAG_DT, GUMBO_TAG_DD, GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP,
                         GUMBO_TAG_TR, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT,
                         GUMBO_TAG_RTC});
}

// A start tag of these closes a p element at the top of the stack.
bool closes_p(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE,
                         GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL,
                         GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER,
                         GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV,
                         GUMBO_TAG_OL, GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_H1,
                         GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_PRE,
                         GUMBO_TAG_LISTING, GUMBO_TAG_FORM});
}

// Where a search for an open element to close stops (the union of the parser's scopes).
bool is_scope_boundary(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
                         GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE, GUMBO_TAG_MI,
                         GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT, GUMBO_TAG_ANNOTATION_XML,
                         GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE, GUMBO_TAG_OL, GUMBO_TAG_UL,
                         GUMBO_TAG_BUTTON, GUMBO_TAG_SELECT});
}

// The parser's "special" elements: an end tag of an ordinary element is ignored when one
// of these is open above the element it names.
bool is_special(GumboTag tag) {
  return is_scope_boundary(tag) ||
         is_one_of(tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_AREA, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BASE,
                         GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR,
                         GUMBO_TAG_CENTER, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DD, GUMBO_TAG_DETAILS,
                         GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EMBED,
                         GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER,
                         GUMBO_TAG_FORM, GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET, GUMBO_TAG_H1, GUMBO_TAG_H2,
                         GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEAD, GUMBO_TAG_HEADER,
                         GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_IFRAME, GUMBO_TAG_IMG, GUMBO_TAG_INPUT,
                         GUMBO_TAG_LI, GUMBO_TAG_LINK, GUMBO_TAG_LISTING, GUMBO_TAG_MAIN, GUMBO_TAG_MENU,
                         GUMBO_TAG_META, GUMBO_TAG_NAV, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT,
                         GUMBO_TAG_P, GUMBO_TAG_PARAM, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_PRE, GUMBO_TAG_SCRIPT,
                         GUMBO_TAG_SECTION, GUMBO_TAG_SOURCE, GUMBO_TAG_STYLE, GUMBO_TAG_SUMMARY, GUMBO_TAG_TBODY,
                         GUMBO_TAG_TEXTAREA, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_TRACK,
                         GUMBO_TAG_WBR, GUMBO_TAG_XMP});
}

struct OpenElement {
  GumboTag tag;
  std::string_view name;
};

class Model {
 public:
  Model(std::string_view html, std::size_t max_depth) : html_(html), max_depth_(max_depth) {}

  std::optional<std::string> run() {
    std::size_t i = 0;
    while (i < html_.size()) {
      const void* found = std::memchr(html_.data() + i, '<', html_.size() - i);
      if (found == nullptr) break;
      std::size_t lt = static_cast<const char*>(found) - html_.data();
      i = markup(lt);
    }
    if (dropped_.empty()) return std::nullopt;
    std::string out;
    out.reserve(html_.size());
    std::size_t copied = 0;
    for (auto [begin, end] : dropped_) {
      out.append(html_.substr(copied, begin - copied));
      copied = end;
    }
    out.append(html_.substr(copied));
    return out;
  }

 private:
  bool starts_with_at(std::size_t at, std::string_view prefix) const {
    return html_.substr(at).starts_with(prefix);
  }
  std::size_t find_or_end(std::string_view needle, std::size_t from) const {
    std::size_t at = html_.find(needle, from);
    return at == std::string_view::npos ? html_.size() : at + needle.size();
  }

  // Handles the markup starting with '<' at `lt`; returns where scanning goes on.
  std::size_t markup(std::size_t lt) {
    std::size_t next = lt + 1;
    if (next >= html_.size()) return html_.size();
    char c = html_[next];
    if (starts_with_at(lt, "<!--")) {
      std::size_t body = lt + 4;
      if (starts_with_at(body, ">")) return body + 1;
      if (starts_with_at(body, "->")) return body + 2;
      std::size_t close = html_.find("--", body);
      while (close != std::string_view::npos) {
        if (starts_with_at(close + 2, ">")) return close + 3;
        if (starts_with_at(close + 2, "!>")) return close + 4;
        close = html_.find("--", close + 1);
      }
      return html_.size();
    }
    if (c == '!' || c == '?') {
      if (foreign_ > 0 && starts_with_at(lt, "<![CDATA[")) return find_or_end("]]>", lt + 9);
      return find_or_end(">", lt + 2);
    }
    if (c == '/') {
      std::size_t name_at = lt + 2;
      if (name_at >= html_.size()) return html_.size();
      if (html_[name_at] == '>') return name_at + 1;
      if (!ascii_alpha(html_[name_at])) return find_or_end(">", name_at);
      std::size_t name_end = tag_name_end(name_at);
      std::size_t end = tag_end(name_end).first;
      end_tag(html_.substr(name_at, name_end - name_at));
      return end;
    }
    if (!ascii_alpha(c)) return next;
    std::size_t name_end = tag_name_end(next);
    auto [end, self_closing] = tag_end(name_end);
    return start_tag(html_.substr(next, name_end - next), lt, end, self_closing);
  }

  std::size_t tag_name_end(std::size_t at) const {
    while (at < html_.size() && !tag_space(html_[at]) && html_[at] != '/' && html_[at] != '>') ++at;
    return at;
  }

  // The position after the '>' that ends a tag whose name ends at `at` (quotes count only
  // around attribute values, as in the tokenizer), and whether the tag is self-closing.
  std::pair<std::size_t, bool> tag_end(std::size_t at) const {
    const std::size_t n = html_.size();
    while (at < n) {
      bool slash = false;
      while (at < n && (tag_space(html_[at]) || html_[at] == '/')) {
        slash = html_[at] == '/';
        ++at;
      }
      if (at >= n) return {n, false};
      if (html_[at] == '>') return {at + 1, slash};
      ++at;  // the first character of a name may be anything, '=' included
      while (at < n && !tag_space(html_[at]) && html_[at] != '/' && html_[at] != '>' && html_[at] != '=') ++at;
      while (at < n && tag_space(html_[at])) ++at;
      if (at < n && html_[at] == '=') {
        ++at;
        while (at < n && tag_space(html_[at])) ++at;
        if (at < n && (html_[at] == '"' || html_[at] == '\'')) {
          std::size_t close = html_.find(html_[at], at + 1);
          if (close == std::string_view::npos) return {n, false};
          at = close + 1;
        } else {
          while (at < n && !tag_space(html_[at]) && html_[at] != '>') ++at;
        }
      }
    }
    return {n, false};
  }

  std::size_t depth() const { return open_.size() + formatting_; }

  std::size_t start_tag(std::string_view name, std::size_t begin, std::size_t end, bool self_closing) {
    GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    if (never_pushed(tag) || (self_closing && foreign_ > 0)) return end;
    if (!open_.empty()) {
      GumboTag top = open_.back().tag;
      bool same = top == tag || (tag == GUMBO_TAG_DT && top == GUMBO_TAG_DD) ||
                  (tag == GUMBO_TAG_DD && top == GUMBO_TAG_DT);
      if ((closes_same(tag) && same) || (closes_p(tag) && top == GUMBO_TAG_P)) pop();
    }
    if (depth() + 1 > max_depth_) {
      dropped_.emplace_back(begin, end);
      return end;
    }
    open_.push_back({tag, name});
    if (is_formatting(tag)) {
      ++formatting_;
      ++formatting_count_[tag];
    }
    if (tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) ++foreign_;
    if (foreign_ == 0 && is_raw_text(tag)) return raw_text_end(name, end);
    return end;
  }

  // Where the end tag of a raw-text element begins (it is then read as a tag).
  std::size_t raw_text_end(std::string_view name, std::size_t from) const {
    if (ascii_iequals(name, "plaintext")) return html_.size();
    for (std::size_t at = html_.find("</", from); at != std::string_view::npos; at = html_.find("</", at + 2)) {
      std::size_t after = at + 2 + name.size();
      if (after > html_.size()) break;
      if (!ascii_iequals(html_.substr(at + 2, name.size()), name)) continue;
      if (after == html_.size() || tag_space(html_[after]) || html_[after] == '/' || html_[after] == '>') return at;
    }
    return html_.size();
  }

  void end_tag(std::string_view name) {
    GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    if (tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_BR) return;
    if (is_formatting(tag)) {
      // The adoption agency may keep the elements above it open: only a formatting
      // element on top is sure to close.
      if (formatting_count_[tag] > 0) {
        --formatting_count_[tag];
        --formatting_;
      }
      if (!open_.empty() && open_.back().tag == tag) open_.pop_back();
      return;
    }
    bool special = is_special(tag);
    for (std::size_t i = open_.size(); i-- > 0;) {
      const OpenElement& element = open_[i];
      bool match = tag == GUMBO_TAG_UNKNOWN ? element.tag == GUMBO_TAG_UNKNOWN && ascii_iequals(element.name, name)
                                            : element.tag == tag;
      if (match) {
        while (open_.size() > i) pop();
        return;
      }
      if (special ? is_scope_boundary(element.tag) : is_special(element.tag)) return;
    }
  }

  void pop() {
    GumboTag tag = open_.back().tag;
    if (tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) --foreign_;
    open_.pop_back();
  }

  std::string_view html_;
  std::size_t max_depth_;
  std::vector<OpenElement> open_;
  std::size_t formatting_ = 0;  // formatting elements the parser may reopen
  std::array<std::size_t, GUMBO_TAG_LAST + 1> formatting_count_{};
  std::size_t foreign_ = 0;  // open svg and math elements
  std::vector<std::pair<std::size_t, std::size_t>> dropped_;
};

}  // namespace

std::optional<std::string> limit_nesting(std::string_view html, std::size_t max_depth) {
  return Model(html, max_depth).run();
}

}  // namespace tavrin::parser
