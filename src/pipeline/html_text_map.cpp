#include "pipeline/html_text_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "utils/ascii.h"
#include "utils/utf8.h"
#include "utils/word_break.h"

namespace tavrin::pipeline {

namespace {

using utils::ByteSpan;
constexpr std::size_t npos = std::string_view::npos;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// White space as the HTML tokenizer knows it (a carriage return reads as a line feed).
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Elements whose being open decides where text may take a link.
enum Slot : std::uint8_t {
  kNoSlot,
  kLink,  // the a element
  // Their text takes no link.
  kCode, kPre, kListing, kButton, kSelect, kDatalist, kTemplate, kNoscript, kSvg, kMath,
  // Scope boundaries: an end tag does not reach an element opened before one of these
  // while it is open ("<a><table><tr><td></a>" leaves the link open).
  kTable, kObject, kMarquee, kApplet,
  kSlots
};

constexpr bool excludes_text(Slot slot) { return slot >= kCode && slot <= kMath; }
constexpr bool bounds_scope(Slot slot) { return slot == kTemplate || slot >= kTable; }

enum TagFlag : std::uint8_t {
  kInline = 1,     // does not separate words
  kRawText = 2,    // its text runs to its end tag, markup inside is text
  kPlainText = 4,  // its text runs to the end of the document
};

struct TagInfo {
  std::string_view name;
  std::uint8_t flags;
  Slot slot;
};

// Sorted by name; lower case.
constexpr auto kTags = std::to_array<TagInfo>({
    {"a", kInline, kLink},
    {"abbr", kInline, kNoSlot},
    {"acronym", kInline, kNoSlot},
    {"applet", 0, kApplet},
    {"b", kInline, kNoSlot},
    {"bdi", kInline, kNoSlot},
    {"bdo", kInline, kNoSlot},
    {"big", kInline, kNoSlot},
    {"button", 0, kButton},
    {"cite", kInline, kNoSlot},
    {"code", kInline, kCode},
    {"data", kInline, kNoSlot},
    {"datalist", 0, kDatalist},
    {"del", kInline, kNoSlot},
    {"dfn", kInline, kNoSlot},
    {"em", kInline, kNoSlot},
    {"font", kInline, kNoSlot},
    {"i", kInline, kNoSlot},
    {"iframe", kRawText, kNoSlot},
    {"ins", kInline, kNoSlot},
    {"kbd", kInline, kNoSlot},
    {"listing", 0, kListing},
    {"mark", kInline, kNoSlot},
    {"marquee", 0, kMarquee},
    {"math", 0, kMath},
    {"nobr", kInline, kNoSlot},
    {"noembed", kRawText, kNoSlot},
    {"noframes", kRawText, kNoSlot},
    {"noscript", 0, kNoscript},
    {"object", 0, kObject},
    {"plaintext", kPlainText, kNoSlot},
    {"pre", 0, kPre},
    {"q", kInline, kNoSlot},
    {"s", kInline, kNoSlot},
    {"samp", kInline, kNoSlot},
    {"script", kRawText, kNoSlot},
    {"select", 0, kSelect},
    {"small", kInline, kNoSlot},
    {"span", kInline, kNoSlot},
    {"strike", kInline, kNoSlot},
    {"strong", kInline, kNoSlot},
    {"style", kRawText, kNoSlot},
    {"sub", kInline, kNoSlot},
    {"sup", kInline, kNoSlot},
    {"svg", 0, kSvg},
    {"table", 0, kTable},
    {"template", 0, kTemplate},
    {"textarea", kRawText, kNoSlot},
    {"time", kInline, kNoSlot},
    {"title", kRawText, kNoSlot},
    {"tt", kInline, kNoSlot},
    {"u", kInline, kNoSlot},
    {"var", kInline, kNoSlot},
    {"wbr", kInline, kNoSlot},
    {"xmp", kRawText, kNoSlot},
});
constexpr std::size_t kLongestTag = 9;

// The tag named `name` (any letter case), or nullptr for tags that need no handling.
const TagInfo* find_tag(std::string_view name) {
  if (name.size() > kLongestTag) return nullptr;
  std::array<char, kLongestTag> lower{};
  for (std::size_t i = 0; i < name.size(); ++i) lower[i] = utils::ascii_lower(name[i]);
  std::string_view key(lower.data(), name.size());
  auto it = std::lower_bound(kTags.begin(), kTags.end(), key,
                             [](const TagInfo& tag, std::string_view k) { return tag.name < k; });
  return it != kTags.end() && it->name == key ? &*it : nullptr;
}

// Named references that stand for something other than a letter; any other name is read
// as a letter, so a phrase never ends next to one as if a word ended there.
struct NamedReference {
  std::string_view name;
  char32_t code_point;
};
constexpr auto kNamedReferences = std::to_array<NamedReference>({
    {"Dagger", 0x2021}, {"amp", '&'},       {"apos", '\''},     {"bdquo", 0x201E}, {"bull", 0x2022},
    {"colon", ':'},     {"comma", ','},     {"copy", 0xA9},     {"dagger", 0x2020}, {"deg", 0xB0},
    {"divide", 0xF7},   {"emsp", 0x2003},   {"ensp", 0x2002},   {"excl", '!'},     {"gt", '>'},
    {"hellip", 0x2026}, {"iexcl", 0xA1},    {"iquest", 0xBF},   {"laquo", 0xAB},   {"ldquo", 0x201C},
    {"lowbar", '_'},    {"lpar", '('},      {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", '<'},
    {"mdash", 0x2014},  {"middot", 0xB7},   {"minus", 0x2212},  {"nbsp", 0xA0},    {"ndash", 0x2013},
    {"para", 0xB6},     {"period", '.'},    {"quest", '?'},     {"quot", '"'},     {"raquo", 0xBB},
    {"rdquo", 0x201D},  {"reg", 0xAE},      {"rpar", ')'},      {"rsaquo", 0x203A}, {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"sect", 0xA7},     {"semi", ';'},      {"shy", 0xAD},     {"sol", '/'},
    {"thinsp", 0x2009}, {"times", 0xD7},    {"trade", 0x2122},  {"zwj", 0x200D},   {"zwnj", 0x200C},
});

// The character a reference stands for, as far as word boundaries are concerned.
char32_t decode_reference(std::string_view reference) {
  std::string_view body = reference.substr(1);
  if (!body.empty() && body.back() == ';') body.remove_suffix(1);
  if (body.empty()) return 0xFFFD;
  if (body.front() != '#') {
    auto it = std::lower_bound(kNamedReferences.begin(), kNamedReferences.end(), body,
                               [](const NamedReference& ref, std::string_view k) { return ref.name < k; });
    return it != kNamedReferences.end() && it->name == body ? it->code_point : U'a';
  }
  bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  std::uint32_t value = 0;
  for (char c : body.substr(hex ? 2 : 1)) {
    std::uint32_t digit = is_digit(c) ? c - '0' : static_cast<std::uint32_t>(utils::ascii_lower(c) - 'a' + 10);
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return 0xFFFD;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  return value;
}

}  // namespace

// One pass over the source that fills the map's runs, links and references.
class HtmlTextMap::Scanner {
 public:
  Scanner(std::string_view html, HtmlTextMap& map) : html_(html), n_(html.size()), map_(map) {
    map_.runs_.reserve(n_ / 32);
  }

  void scan() {
    std::size_t text_begin = 0;
    std::size_t search = 0;
    while (search < n_) {
      const void* found = std::memchr(html_.data() + search, '<', n_ - search);
      if (!found) break;
      std::size_t lt = static_cast<const char*>(found) - html_.data();
      Markup markup = read_markup(lt);
      if (markup.kind == Markup::None) {
        search = lt + 1;
        continue;
      }
      add_text(text_begin, lt);
      pos_ = markup.end;
      apply(markup, lt);
      if (overflow_) return finish();  // the rest of the document takes no link
      text_begin = search = pos_;
    }
    add_text(text_begin, n_);
    finish();
  }

 private:
  struct Markup {
    enum Kind { None, StartTag, EndTag, Other } kind = None;
    std::size_t end = 0;  // just past the markup
    const TagInfo* tag = nullptr;
    bool self_closing = false;
  };

  bool at(std::size_t i, std::string_view text) const { return html_.substr(i, text.size()) == text; }

  Markup read_markup(std::size_t lt) const {
    std::size_t i = lt + 1;
    if (i >= n_) return {};
    char c = html_[i];
    if (is_alpha(c)) return read_tag(i, Markup::StartTag);
    if (c == '/') {
      if (i + 1 >= n_) return {};
      char d = html_[i + 1];
      if (is_alpha(d)) return read_tag(i + 1, Markup::EndTag);
      if (d == '>') return {Markup::Other, i + 2};
      return {Markup::Other, after_next(i + 1, '>')};
    }
    if (c == '!') {
      if (at(i + 1, "--")) return {Markup::Other, comment_end(i + 3)};
      if (foreign_ > 0 && at(i + 1, "[CDATA[")) return {Markup::Other, after_text(i + 8, "]]>")};
      return {Markup::Other, after_next(i + 1, '>')};
    }
    if (c == '?') return {Markup::Other, after_next(i + 1, '>')};
    return {};
  }

  // Just past the next `c` at or after `from`, or the end of the source.
  std::size_t after_next(std::size_t from, char c) const {
    const void* found = std::memchr(html_.data() + from, c, n_ - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - html_.data()) + 1 : n_;
  }

  std::size_t after_text(std::size_t from, std::string_view text) const {
    auto found = html_.find(text, from);
    return found == npos ? n_ : found + text.size();
  }

  // The end of a comment whose "<!--" ends just before `from`: "<!-->" and "<!--->" are
  // whole comments; otherwise the comment ends with "-->" or "--!>".
  std::size_t comment_end(std::size_t from) const {
    if (at(from, ">")) return from + 1;
    if (at(from, "->")) return from + 2;
    for (std::size_t i = from;;) {
      std::size_t dashes = html_.find("--", i);
      if (dashes == npos) return n_;
      if (at(dashes + 2, ">")) return dashes + 3;
      if (at(dashes + 2, "!>")) return dashes + 4;
      i = dashes + 1;
    }
  }

  // A tag whose name starts at `name_begin`, read as the HTML tokenizer reads it.
  Markup read_tag(std::size_t name_begin, Markup::Kind kind) const {
    std::size_t i = name_begin;
    while (i < n_ && !is_html_space(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
    Markup markup{kind, n_, find_tag(html_.substr(name_begin, i - name_begin)), false};
    while (i < n_) {
      char c = html_[i];
      if (is_html_space(c)) {
        ++i;
        continue;
      }
      if (c == '>') {
        markup.end = i + 1;
        return markup;
      }
      if (c == '/') {
        markup.self_closing = at(i + 1, ">");
        ++i;
        continue;
      }
      // An attribute name (a leading '=' belongs to it), then maybe its value.
      ++i;
      while (i < n_ && !is_html_space(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=') ++i;
      while (i < n_ && is_html_space(html_[i])) ++i;
      if (i >= n_ || html_[i] != '=') continue;
      ++i;
      while (i < n_ && is_html_space(html_[i])) ++i;
      if (i >= n_) break;
      char quote = html_[i];
      if (quote == '"' || quote == '\'') {
        const void* close = std::memchr(html_.data() + i + 1, quote, n_ - i - 1);
        if (!close) break;
        i = static_cast<std::size_t>(static_cast<const char*>(close) - html_.data()) + 1;
      } else {
        while (i < n_ && !is_html_space(html_[i]) && html_[i] != '>') ++i;
      }
    }
    // The source ends inside the tag: the parser drops it and everything after it.
    return {Markup::Other, n_};
  }

  // The open elements that matter, as the HTML5 tree builder keeps them, simplified in
  // the safe direction: an element stays open here unless its own end tag (or, for a
  // link, the next link) closes it where the tree builder would close it too. Elements
  // an end tag leaves open in the tree (a link before a table cell) stay open; elements
  // the tree builder closes implicitly (a cell's end closing a link inside it) also stay
  // open here, which only keeps more text unlinkable.
  struct Entry {
    Slot slot;
    std::size_t begin;  // the "<" of its start tag
    bool open;
  };

  // Real content never comes near this; deeper markup makes the rest unlinkable.
  static constexpr std::size_t kMaxOpen = 1024;

  std::optional<std::size_t> top_of(Slot slot) const {
    if (by_slot_[slot].empty()) return std::nullopt;
    return by_slot_[slot].back();
  }

  // Whether a scope boundary was opened after the element at `index` and is still open.
  bool scope_above(std::size_t index) const { return !scopes_.empty() && scopes_.back() > index; }

  void push(Slot slot, std::size_t begin) {
    if (open_.size() >= kMaxOpen) {
      overflow_ = true;
      return;
    }
    std::size_t index = open_.size();
    open_.push_back({slot, begin, true});
    by_slot_[slot].push_back(index);
    if (bounds_scope(slot)) scopes_.push_back(index);
    count(slot, 1);
  }

  // Closes the topmost open element of `slot`, which ends at `end`.
  void close_top(Slot slot, std::size_t end) {
    std::size_t index = by_slot_[slot].back();
    by_slot_[slot].pop_back();
    open_[index].open = false;
    if (slot == kLink) map_.links_.push_back({open_[index].begin, end});
    if (bounds_scope(slot)) scopes_.erase(std::find(scopes_.begin(), scopes_.end(), index));
    count(slot, -1);
    while (!open_.empty() && !open_.back().open) open_.pop_back();
  }

  void count(Slot slot, int delta) {
    if (slot == kLink) links_open_ += delta;
    if (excludes_text(slot)) excluding_ += delta;
    if (slot == kSvg || slot == kMath) foreign_ += delta;
  }

  void start_element(Slot slot, std::size_t lt, bool self_closing) {
    switch (slot) {
      case kLink:
      case kButton:
        // A new link (button) closes the open one, unless a scope boundary lies between.
        if (auto top = top_of(slot); top && !scope_above(*top)) close_top(slot, lt);
        break;
      case kSelect:
        if (top_of(kSelect)) return close_top(kSelect, lt);  // a select start tag ends the open one
        break;
      case kSvg:
      case kMath:
        if (self_closing) return;
        break;
      default:
        break;
    }
    push(slot, lt);
  }

  void end_element(Slot slot, std::size_t end) {
    auto top = top_of(slot);
    if (!top) return;
    bool blocked = slot == kTemplate ? false
                   : slot == kTable  ? top_of(kTemplate) && *top_of(kTemplate) > *top
                                     : scope_above(*top);
    if (!blocked) close_top(slot, end);
  }

  void apply(const Markup& markup, std::size_t lt) {
    const TagInfo* tag = markup.tag;
    bool separates = markup.kind != Markup::Other && !(tag && (tag->flags & kInline));
    if (separates) flow_broken_ = true;
    if (!tag) return;
    // Inside a select the tree builder ignores every other tag of these.
    bool tracked = tag->slot != kNoSlot && (by_slot_[kSelect].empty() || tag->slot == kSelect);
    if (markup.kind == Markup::StartTag) {
      if (tracked) start_element(tag->slot, lt, markup.self_closing);
      if (foreign_ == 0 && (tag->flags & (kRawText | kPlainText))) skip_raw_text(*tag);
    } else if (tracked) {
      end_element(tag->slot, markup.end);
    }
  }

  void finish() {
    while (links_open_ > 0) close_top(kLink, n_);
    // Links nest when a scope boundary lies between them; keep them in document order.
    std::sort(map_.links_.begin(), map_.links_.end(),
              [](const ByteSpan& a, const ByteSpan& b) { return a.begin < b.begin; });
  }

  // Moves past the raw text of `tag` and its end tag.
  void skip_raw_text(const TagInfo& tag) {
    if (tag.flags & kPlainText) {
      pos_ = n_;
      return;
    }
    for (std::size_t i = pos_;;) {
      const void* found = std::memchr(html_.data() + i, '<', n_ - i);
      if (!found) break;
      std::size_t lt = static_cast<const char*>(found) - html_.data();
      std::size_t name = lt + 2;
      std::size_t after = name + tag.name.size();
      if (at(lt + 1, "/") && after < n_ && utils::ascii_iequals(html_.substr(name, tag.name.size()), tag.name) &&
          (is_html_space(html_[after]) || html_[after] == '/' || html_[after] == '>')) {
        pos_ = read_tag(name, Markup::EndTag).end;
        return;
      }
      i = lt + 1;
    }
    pos_ = n_;
  }

  void add_text(std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    TextKind kind = links_open_ > 0  ? TextKind::InLink
                    : excluding_ > 0 ? TextKind::Excluded
                                     : TextKind::Linkable;
    std::size_t i = begin;
    if (shortcode_end_ > i) {
      i = std::min(end, shortcode_end_);
      add_piece(begin, i, TextKind::Excluded);
    }
    std::size_t piece = i;
    while ((i = next_special(i, end)) < end) {
      char c = html_[i];
      if (c == '&') {
        std::size_t reference = reference_end(i, end);
        if (reference != 0) map_.references_.push_back({i, reference});
        i = reference != 0 ? reference : i + 1;
        continue;
      }
      std::size_t begin = c == '[' ? i : address_begin(i, piece);
      std::size_t stop = begin == npos ? 0 : c == '[' ? shortcode_end(i, end) : address_end(begin, end);
      if (stop == 0) {
        ++i;
        continue;
      }
      add_piece(piece, begin, kind);
      add_piece(begin, std::min(stop, end), TextKind::Excluded);
      i = piece = std::min(stop, end);
    }
    add_piece(piece, end, kind);
  }

  // The first "&", "[" or ":" (which may start a reference, a shortcode or end an
  // address's scheme) at or after `i`, or `end`. Eight bytes at a time: these are rare.
  std::size_t next_special(std::size_t i, std::size_t end) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    auto has = [](std::uint64_t word, char c) {
      std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
      return (x - kOnes) & ~x & kHigh;
    };
    for (; i + 8 <= end; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, html_.data() + i, 8);
      if (has(word, '&') | has(word, '[') | has(word, ':')) break;
    }
    for (; i < end; ++i) {
      char c = html_[i];
      if (c == '&' || c == '[' || c == ':') return i;
    }
    return end;
  }

  void add_piece(std::size_t begin, std::size_t end, TextKind kind) {
    if (begin >= end) return;
    map_.runs_.push_back({begin, end, kind, !flow_broken_});
    flow_broken_ = false;
  }

  // The end of the character reference starting at `i`, or 0 when there is none.
  std::size_t reference_end(std::size_t i, std::size_t end) const {
    std::size_t j = i + 1;
    if (j < end && html_[j] == '#') {
      ++j;
      bool hex = j < end && (html_[j] == 'x' || html_[j] == 'X');
      if (hex) ++j;
      std::size_t digits = j;
      while (j < end && (hex ? is_hex(html_[j]) : is_digit(html_[j]))) ++j;
      if (j == digits) return 0;
    } else {
      if (j >= end || !is_alpha(html_[j])) return 0;
      while (j < end && is_alnum(html_[j])) ++j;
    }
    if (j < end && html_[j] == ';') ++j;
    return j;
  }

  // Just past the "]" that closes a shortcode opening at `i`, or 0 when none opens there.
  std::size_t shortcode_end(std::size_t i, std::size_t end) {
    std::size_t j = i + 1;
    if (j < end && html_[j] == '[') ++j;
    if (j < end && html_[j] == '/') ++j;
    if (j >= end || !(is_alnum(html_[j]) || html_[j] == '_')) return 0;
    while (j < end && (is_alnum(html_[j]) || html_[j] == '_' || html_[j] == '-')) ++j;
    if (j >= end || !(is_html_space(html_[j]) || html_[j] == '/' || html_[j] == ']')) return 0;
    // The closing bracket may lie in a later run: the text up to it stays excluded. The
    // next bracket is remembered, so that many openings share one search.
    if (next_bracket_ < j) {
      const void* found = std::memchr(html_.data() + j, ']', n_ - j);
      next_bracket_ = found ? static_cast<std::size_t>(static_cast<const char*>(found) - html_.data()) : npos;
    }
    if (next_bracket_ == npos) return 0;
    shortcode_end_ = next_bracket_ + 1;
    return shortcode_end_;
  }

  // The start of an address written out whose "://" is at `colon` ("http://" or
  // "https://", in any letter case, not before `floor`), or npos.
  std::size_t address_begin(std::size_t colon, std::size_t floor) const {
    if (!at(colon + 1, "//")) return npos;
    for (std::string_view scheme : {std::string_view("https"), std::string_view("http")}) {
      if (colon >= floor + scheme.size() &&
          utils::ascii_iequals(html_.substr(colon - scheme.size(), scheme.size()), scheme)) {
        return colon - scheme.size();
      }
    }
    return npos;
  }

  // The end of the address written out from `i`: the next white space or "<".
  std::size_t address_end(std::size_t i, std::size_t end) const {
    std::size_t j = i;
    while (j < end) {
      auto byte = static_cast<unsigned char>(html_[j]);
      if (byte < 0x80) {
        if (byte == ' ' || (byte >= '\t' && byte <= '\r') || byte == '<') break;
        ++j;
        continue;
      }
      std::size_t next = j;
      if (utils::is_white_space(utils::decode_utf8(html_.substr(0, end), next))) break;
      j = next;
    }
    return j;
  }

  std::string_view html_;
  std::size_t n_;
  HtmlTextMap& map_;
  std::size_t pos_ = 0;
  bool flow_broken_ = true;
  std::vector<Entry> open_;
  std::array<std::vector<std::size_t>, kSlots> by_slot_;  // indices into open_ of the open ones
  std::vector<std::size_t> scopes_;                        // indices of the open scope boundaries
  int links_open_ = 0;
  int excluding_ = 0;
  int foreign_ = 0;
  bool overflow_ = false;
  std::size_t shortcode_end_ = 0;
  std::size_t next_bracket_ = 0;  // the next "]" at or after the last search, npos for none
};

HtmlTextMap::HtmlTextMap(std::string_view html) : html_(html) {
  Scanner(html, *this).scan();
  link_reach_.reserve(links_.size());
  for (const ByteSpan& link : links_) link_reach_.push_back(std::max(link.end, link_reach_.empty() ? 0 : link_reach_.back()));
}

namespace {

// The index of the last item whose begin is at or before `pos`, or npos, searched from
// `hint` (which it moves there): galloping forward, so that a walk over increasing
// positions costs O(1) each and a jump O(log distance); backwards step by step, since
// readers only look back a few characters.
template <class Item>
std::size_t seek(const std::vector<Item>& items, std::size_t pos, std::size_t& hint) {
  if (items.empty()) return npos;
  hint = std::min(hint, items.size() - 1);
  if (items[hint].begin <= pos) {
    std::size_t step = 1;
    std::size_t low = hint;
    while (low + step < items.size() && items[low + step].begin <= pos) {
      low += step;
      step *= 2;
    }
    std::size_t high = std::min(low + step, items.size());
    hint = static_cast<std::size_t>(
               std::upper_bound(items.begin() + static_cast<std::ptrdiff_t>(low), items.begin() + static_cast<std::ptrdiff_t>(high),
                                pos, [](std::size_t p, const Item& item) { return p < item.begin; }) -
               items.begin()) -
           1;
  } else {
    while (hint > 0 && items[hint].begin > pos) --hint;
  }
  return items[hint].begin <= pos ? hint : npos;
}

}  // namespace

HtmlTextMap::Cursor::Cursor(const HtmlTextMap& map) : map_(map) {}

const TextRun* HtmlTextMap::Cursor::run_at(std::size_t pos) {
  std::size_t index = seek(map_.runs_, pos, run_);
  if (index == npos || pos >= map_.runs_[index].end) return nullptr;
  return &map_.runs_[index];
}

const ByteSpan* HtmlTextMap::Cursor::reference_at_or_before(std::size_t pos) {
  std::size_t index = seek(map_.references_, pos, reference_);
  return index == npos ? nullptr : &map_.references_[index];
}

bool HtmlTextMap::Cursor::in_link(std::size_t pos) {
  std::size_t index = seek(map_.links_, pos, link_);
  return index != npos && pos < map_.link_reach_[index];
}

bool HtmlTextMap::Cursor::is_linkable(ByteSpan span) {
  if (span.begin >= span.end) return false;
  const TextRun* run = run_at(span.begin);
  if (!run || run->kind != TextKind::Linkable || span.end > run->end) return false;
  if (const ByteSpan* ref = reference_at_or_before(span.begin); ref && span.begin < ref->end) return false;
  if (const ByteSpan* ref = reference_at_or_before(span.end - 1); ref && span.end <= ref->end) return false;
  return on_word_boundary(run, span.begin) && on_word_boundary(run, span.end);
}

bool HtmlTextMap::Cursor::on_word_boundary(const TextRun* run, std::size_t pos) {
  const auto& runs = map_.runs_;
  std::string_view html = map_.html_;
  // Both streams read the text as a reader sees it: across the runs an inline tag or a
  // comment joins, with each reference read as the character it stands for.
  std::size_t back_run = static_cast<std::size_t>(run - runs.data());
  std::size_t back = pos;
  auto before = [&]() -> char32_t {
    for (;;) {
      const TextRun& r = runs[back_run];
      if (back > r.begin) {
        char last = html[back - 1];  // a reference ends with ";" or a letter or digit
        const ByteSpan* ref = last == ';' || is_alnum(last) ? reference_at_or_before(back - 1) : nullptr;
        if (ref && ref->end == back) {
          back = ref->begin;
          return decode_reference(html.substr(ref->begin, ref->size()));
        }
        if (static_cast<unsigned char>(last) < 0x80) {
          --back;
          return static_cast<char32_t>(last);
        }
        std::size_t start = std::max(r.begin, utils::floor_char_boundary(html, back - 1));
        std::size_t next = start;
        char32_t c = utils::decode_utf8(html.substr(0, r.end), next);
        if (next != back) {
          back -= 1;
          return 0xFFFD;
        }
        back = start;
        return c;
      }
      if (!r.joined || back_run == 0) return 0;
      back = runs[--back_run].end;
    }
  };
  std::size_t ahead_run = back_run;
  std::size_t ahead = pos;
  auto after = [&]() -> char32_t {
    for (;;) {
      const TextRun& r = runs[ahead_run];
      if (ahead < r.end) {
        const ByteSpan* ref = html[ahead] == '&' ? reference_at_or_before(ahead) : nullptr;
        if (ref && ref->begin == ahead) {
          ahead = ref->end;
          return decode_reference(html.substr(ref->begin, ref->size()));
        }
        if (static_cast<unsigned char>(html[ahead]) < 0x80) return static_cast<char32_t>(html[ahead++]);
        return utils::decode_utf8(html.substr(0, r.end), ahead);
      }
      if (ahead_run + 1 >= runs.size() || !runs[ahead_run + 1].joined) return 0;
      ahead = runs[++ahead_run].begin;
    }
  };
  return utils::is_word_boundary(before, after);
}

bool HtmlTextMap::is_linkable(ByteSpan span) const { return Cursor(*this).is_linkable(span); }

bool HtmlTextMap::in_link(std::size_t pos) const { return Cursor(*this).in_link(pos); }

bool HtmlTextMap::in_markup(std::size_t pos) const { return pos < html_.size() && Cursor(*this).run_at(pos) == nullptr; }

}  // namespace tavrin::pipeline
