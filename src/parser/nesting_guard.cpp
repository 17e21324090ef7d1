#include "parser/nesting_guard.h"

#include <gumbo.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "parser/tree_model.h"
#include "utils/ascii.h"

namespace tavrin::parser {

namespace {

using utils::ascii_iequals;
using utils::ascii_lower;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Start tags whose attributes can change the tree: Noah's Ark compares the attributes of
// formatting elements; a hidden input stays in a table; font and annotation-xml decide
// about foreign content.
bool attributes_matter(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ANNOTATION_XML: return true;
    default: return false;
  }
}

// Put where a dropped tag was when the text before it ends in '<', which would otherwise
// join the text after it into a tag the model never saw.
constexpr std::string_view kSeparator = "<!---->";

class Guard {
 public:
  Guard(std::string_view html, std::size_t max_depth, bool fragment, bool quirks)
      : html_(html), max_depth_(max_depth), model_(fragment, quirks) {}

  std::optional<std::string> run() {
    const std::size_t n = html_.size();
    std::size_t i = 0;
    while (i < n) {
      const void* found = std::memchr(html_.data() + i, '<', n - i);
      std::size_t lt = found == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(found) - html_.data());
      if (lt > i) model_.characters(has_non_space(i, lt));
      if (lt >= n) break;
      i = markup(lt);
    }
    if (dropped_.empty()) return std::nullopt;
    std::string out;
    out.reserve(n);
    std::size_t copied = 0;
    for (auto [begin, end] : dropped_) {
      out.append(html_.substr(copied, begin - copied));
      if (!out.empty() && out.back() == '<') out.append(kSeparator);
      copied = end;
    }
    out.append(html_.substr(copied));
    return out;
  }

 private:
  struct TagEnd {
    std::size_t end = 0;
    bool self_closing = false;
    bool complete = false;  // a tag cut off by the end of the input is no tag at all
  };

  bool starts_with_at(std::size_t at, std::string_view prefix) const {
    return at <= html_.size() && html_.substr(at).starts_with(prefix);
  }
  std::size_t find_or_end(std::string_view needle, std::size_t from) const {
    std::size_t at = html_.find(needle, from);
    return at == std::string_view::npos ? html_.size() : at + needle.size();
  }
  bool has_non_space(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i) {
      if (!tag_space(html_[i])) return true;
    }
    return false;
  }
  static GumboTag tag_of(std::string_view name) {
    return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
  }

  // Handles the markup starting with '<' at `lt`; returns where scanning goes on.
  std::size_t markup(std::size_t lt) {
    const std::size_t n = html_.size();
    std::size_t next = lt + 1;
    if (next >= n) {
      model_.characters(true);
      return n;
    }
    char c = html_[next];
    if (c == '!') {
      if (starts_with_at(lt, "<!--")) return comment_end(lt + 4);
      if (model_.in_foreign_content() && starts_with_at(lt, "<![CDATA[")) {
        std::size_t close = html_.find("]]>", lt + 9);
        std::size_t text_end = close == std::string_view::npos ? n : close;
        if (text_end > lt + 9) model_.characters(has_non_space(lt + 9, text_end));
        return close == std::string_view::npos ? n : close + 3;
      }
      return find_or_end(">", lt + 2);  // doctype or bogus comment
    }
    if (c == '?') return find_or_end(">", lt + 2);
    if (c == '/') {
      std::size_t name_at = lt + 2;
      if (name_at >= n) {
        model_.characters(true);
        return n;
      }
      if (html_[name_at] == '>') return name_at + 1;
      if (!ascii_alpha(html_[name_at])) return find_or_end(">", name_at);
      std::size_t name_end = tag_name_end(name_at);
      TagEnd scan = scan_tag(name_end, nullptr);
      if (!scan.complete) return n;
      std::string_view name = html_.substr(name_at, name_end - name_at);
      model_.end_tag(tag_of(name), name);
      return scan.end;
    }
    if (!ascii_alpha(c)) {
      model_.characters(true);  // a '<' that starts no tag is text
      return next;
    }
    std::size_t name_end = tag_name_end(next);
    StartTag tag;
    tag.name = html_.substr(next, name_end - next);
    tag.tag = tag_of(tag.name);
    TagEnd scan = scan_tag(name_end, attributes_matter(tag.tag) ? &tag : nullptr);
    if (!scan.complete) return n;
    tag.self_closing = scan.self_closing;
    if (model_.drops(tag, max_depth_)) {
      dropped_.emplace_back(lt, scan.end);
      return scan.end;
    }
    switch (model_.start_tag(tag)) {
      case TextMode::Markup: return scan.end;
      case TextMode::RcData:
      case TextMode::RawText: return raw_text_end(tag.name, scan.end);
      case TextMode::ScriptData: return script_end(scan.end);
      case TextMode::PlainText: return n;
    }
    return scan.end;
  }

  // After "<!--" at `body`: the position after the comment ("-->", "--!>", or the empty
  // forms "<!-->" and "<!--->").
  std::size_t comment_end(std::size_t body) const {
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

  std::size_t tag_name_end(std::size_t at) const {
    while (at < html_.size() && !tag_space(html_[at]) && html_[at] != '/' && html_[at] != '>') ++at;
    return at;
  }

  // Reads the attributes of a tag whose name ends at `at` up to its '>' (quotes count only
  // around attribute values, as in the tokenizer). With `summary`, records what the tree
  // builder looks at.
  TagEnd scan_tag(std::size_t at, StartTag* summary) const {
    const std::size_t n = html_.size();
    std::uint64_t digest = 0;
    std::uint64_t count = 0;
    bool seen_type = false;
    bool seen_encoding = false;
    while (at < n) {
      bool slash = false;
      while (at < n && (tag_space(html_[at]) || html_[at] == '/')) {
        slash = html_[at] == '/';
        ++at;
      }
      if (at >= n) break;
      if (html_[at] == '>') {
        if (summary != nullptr) summary->attributes = mix(digest + mix(count));
        return {at + 1, slash, true};
      }
      std::size_t name_begin = at;
      ++at;  // the first character of a name may be anything, '=' included
      while (at < n && !tag_space(html_[at]) && html_[at] != '/' && html_[at] != '>' && html_[at] != '=') ++at;
      std::string_view name = html_.substr(name_begin, at - name_begin);
      while (at < n && tag_space(html_[at])) ++at;
      std::string_view value;
      if (at < n && html_[at] == '=') {
        ++at;
        while (at < n && tag_space(html_[at])) ++at;
        if (at < n && (html_[at] == '"' || html_[at] == '\'')) {
          std::size_t close = html_.find(html_[at], at + 1);
          if (close == std::string_view::npos) break;
          value = html_.substr(at + 1, close - at - 1);
          at = close + 1;
        } else {
          std::size_t begin = at;
          while (at < n && !tag_space(html_[at]) && html_[at] != '>') ++at;
          value = html_.substr(begin, at - begin);
        }
      }
      if (summary == nullptr) continue;
      std::uint64_t hash = 0xcbf29ce484222325ULL;
      for (char ch : name) hash = (hash ^ static_cast<unsigned char>(ascii_lower(ch))) * 0x100000001b3ULL;
      hash = (hash ^ 0x3dU) * 0x100000001b3ULL;
      for (char ch : value) hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
      digest += mix(hash);  // a sum: the order of attributes does not matter
      ++count;
      if (!seen_type && ascii_iequals(name, "type")) {
        seen_type = true;
        summary->hidden_input = ascii_iequals(value, "hidden");
      }
      if (!seen_encoding && ascii_iequals(name, "encoding")) {
        seen_encoding = true;
        summary->html_encoding = ascii_iequals(value, "text/html") || ascii_iequals(value, "application/xhtml+xml");
      }
      if (ascii_iequals(name, "color") || ascii_iequals(name, "face") || ascii_iequals(name, "size")) {
        summary->font_with_style = true;
      }
    }
    return {n, false, false};
  }

  // Whether an end tag named `name` (letters in any case) starts at `at`: its name must be
  // followed by white space, '/' or '>'.
  bool end_tag_named_at(std::size_t at, std::string_view name) const {
    std::size_t after = at + 2 + name.size();
    if (after >= html_.size() || html_[at] != '<' || html_[at + 1] != '/') return false;
    if (!ascii_iequals(html_.substr(at + 2, name.size()), name)) return false;
    char c = html_[after];
    return tag_space(c) || c == '/' || c == '>';
  }
  bool start_tag_named_at(std::size_t at, std::string_view name) const {
    std::size_t after = at + 1 + name.size();
    if (after >= html_.size() || html_[at] != '<') return false;
    if (!ascii_iequals(html_.substr(at + 1, name.size()), name)) return false;
    char c = html_[after];
    return tag_space(c) || c == '/' || c == '>';
  }
  // The position after an end tag whose name ends at `name_end`.
  std::size_t after_end_tag(std::size_t name_end) const {
    TagEnd scan = scan_tag(name_end, nullptr);
    return scan.complete ? scan.end : html_.size();
  }

  // Text of a title, textarea, style, xmp, iframe, noembed or noframes element: up to and
  // including its end tag.
  std::size_t raw_text_end(std::string_view name, std::size_t from) const {
    for (std::size_t at = html_.find("</", from); at != std::string_view::npos; at = html_.find("</", at + 2)) {
      if (end_tag_named_at(at, name)) return after_end_tag(at + 2 + name.size());
    }
    return html_.size();
  }

  // Script text up to and including its end tag. Inside "<!--" a "<script>" starts a
  // section in which "</script>" does not end the element.
  std::size_t script_end(std::size_t from) const {
    constexpr std::string_view kScript = "script";
    enum class State { Data, Escaped, DoubleEscaped };
    const std::size_t n = html_.size();
    State state = State::Data;
    std::size_t i = from;
    while (i < n) {
      if (state == State::Data) {
        std::size_t lt = html_.find('<', i);
        if (lt == std::string_view::npos) return n;
        if (starts_with_at(lt, "<!--")) {
          state = State::Escaped;
          i = lt + 2;  // at the dashes, so that "<!-->" ends the section at once
        } else if (end_tag_named_at(lt, kScript)) {
          return after_end_tag(lt + 2 + kScript.size());
        } else {
          i = lt + 1;
        }
        continue;
      }
      std::size_t at = html_.find_first_of("<-", i);
      if (at == std::string_view::npos) return n;
      if (html_[at] == '-') {
        if (starts_with_at(at, "-->")) {
          state = State::Data;
          i = at + 3;
        } else {
          i = at + 1;
        }
      } else if (end_tag_named_at(at, kScript)) {
        if (state == State::Escaped) return after_end_tag(at + 2 + kScript.size());
        state = State::Escaped;
        i = at + 2 + kScript.size();
      } else if (state == State::Escaped && start_tag_named_at(at, kScript)) {
        state = State::DoubleEscaped;
        i = at + 1 + kScript.size();
      } else {
        i = at + 1;
      }
    }
    return n;
  }

  std::string_view html_;
  std::size_t max_depth_;
  TreeModel model_;
  std::vector<std::pair<std::size_t, std::size_t>> dropped_;
};

// A whole document without a standards doctype is parsed in quirks mode. A doctype with a
// public identifier is taken as quirks too: the model then keeps a paragraph open over a
// table, which at worst counts one level too many.
bool quirks_document(std::string_view html) {
  std::size_t i = 0;
  while (true) {
    while (i < html.size() && tag_space(html[i])) ++i;
    if (!html.substr(i).starts_with("<!--")) break;
    std::size_t close = html.find("-->", i + 4);
    if (close == std::string_view::npos) return true;
    i = close + 3;
  }
  if (!ascii_iequals(html.substr(i, 9), "<!doctype")) return true;
  std::size_t end = html.find('>', i);
  std::string_view doctype = html.substr(i + 9, end == std::string_view::npos ? std::string_view::npos : end - i - 9);
  std::size_t at = 0;
  while (at < doctype.size() && tag_space(doctype[at])) ++at;
  std::size_t name_end = at;
  while (name_end < doctype.size() && !tag_space(doctype[name_end])) ++name_end;
  if (!ascii_iequals(doctype.substr(at, name_end - at), "html")) return true;
  for (std::size_t k = name_end; k + 6 <= doctype.size(); ++k) {
    if (ascii_iequals(doctype.substr(k, 6), "public")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> limit_nesting(std::string_view html, std::size_t max_depth, ParseContext context) {
  bool fragment = context == ParseContext::Fragment;
  return Guard(html, max_depth, fragment, !fragment && quirks_document(html)).run();
}

}  // namespace tavrin::parser
