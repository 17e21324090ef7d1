/*
 * Models the HTML5 tree builder the way gumbo runs it, closely enough to know the depth of every
 * open element. It keeps a pool of Element records addressed by id, a stack of open element ids
 * with an html root at the bottom, the list of active formatting elements with markers, the
 * insertion mode and a stack of template modes. Callers ask drops about each start tag and then
 * feed the token to start_tag, end_tag or characters, which dispatch by namespace and mode to the
 * handlers and afterwards return released ids to the free list. html_open_ counts open HTML
 * elements per tag so scope checks can skip the walk, and pending_ counts formatting elements that
 * are listed but not open.
 */
#include "parser/tree_model.h"

#include <array>
#include <initializer_list>

#include "utils/ascii.h"

namespace tavrin::parser {

namespace {

using TagSet = std::array<bool, GUMBO_TAG_LAST + 1>;

// Builds a lookup table indexed by the gumbo tag enum, one flag per tag, at compile time.
constexpr TagSet tag_set(std::initializer_list<GumboTag> tags) {
  TagSet set{};
  for (GumboTag tag : tags) set[tag] = true;
  return set;
}

// Elements generate_implied_end_tags pops from the top of the stack.
constexpr TagSet kImpliedEnd = tag_set({GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTION,
                                        GUMBO_TAG_OPTGROUP, GUMBO_TAG_P, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT,
                                        GUMBO_TAG_RTC});

// The wider set used when a template closes, which also pops open table parts.
constexpr TagSet kImpliedEndThorough =
    tag_set({GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP, GUMBO_TAG_P,
             GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC, GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP,
             GUMBO_TAG_TBODY, GUMBO_TAG_TD, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});

constexpr TagSet kSpecialHtml = tag_set(
    {GUMBO_TAG_ADDRESS,  GUMBO_TAG_APPLET,   GUMBO_TAG_AREA,       GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,
     GUMBO_TAG_BASE,     GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,
     GUMBO_TAG_BR,       GUMBO_TAG_BUTTON,   GUMBO_TAG_CAPTION,    GUMBO_TAG_CENTER,   GUMBO_TAG_COL,
     GUMBO_TAG_COLGROUP, GUMBO_TAG_DD,       GUMBO_TAG_DETAILS,    GUMBO_TAG_DIR,      GUMBO_TAG_DIV,
     GUMBO_TAG_DL,       GUMBO_TAG_DT,       GUMBO_TAG_EMBED,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION,
     GUMBO_TAG_FIGURE,   GUMBO_TAG_FOOTER,   GUMBO_TAG_FORM,       GUMBO_TAG_FRAME,    GUMBO_TAG_FRAMESET,
     GUMBO_TAG_H1,       GUMBO_TAG_H2,       GUMBO_TAG_H3,         GUMBO_TAG_H4,       GUMBO_TAG_H5,
     GUMBO_TAG_H6,       GUMBO_TAG_HEAD,     GUMBO_TAG_HEADER,     GUMBO_TAG_HGROUP,   GUMBO_TAG_HR,
     GUMBO_TAG_HTML,     GUMBO_TAG_IFRAME,   GUMBO_TAG_IMG,        GUMBO_TAG_INPUT,    GUMBO_TAG_ISINDEX,
     GUMBO_TAG_LI,       GUMBO_TAG_LINK,     GUMBO_TAG_LISTING,    GUMBO_TAG_MARQUEE,
     GUMBO_TAG_MENU,     GUMBO_TAG_MENUITEM, GUMBO_TAG_META,       GUMBO_TAG_NAV,      GUMBO_TAG_NOEMBED,
     GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_OBJECT,     GUMBO_TAG_OL,       GUMBO_TAG_P,
     GUMBO_TAG_PARAM,    GUMBO_TAG_PLAINTEXT, GUMBO_TAG_PRE,       GUMBO_TAG_SCRIPT,   GUMBO_TAG_SECTION,
     GUMBO_TAG_SELECT,   GUMBO_TAG_SOURCE,   GUMBO_TAG_STYLE,      GUMBO_TAG_SUMMARY,  GUMBO_TAG_TABLE,
     GUMBO_TAG_TBODY,    GUMBO_TAG_TD,       GUMBO_TAG_TEMPLATE,   GUMBO_TAG_TEXTAREA, GUMBO_TAG_TFOOT,
     GUMBO_TAG_TH,       GUMBO_TAG_THEAD,    GUMBO_TAG_TITLE,      GUMBO_TAG_TR,       GUMBO_TAG_TRACK,
     GUMBO_TAG_UL,       GUMBO_TAG_WBR,      GUMBO_TAG_XMP});

// HTML elements that bound every scope; the list item and button scopes add their own.
constexpr TagSet kScopeHtml = tag_set({GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE,
                                       GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT,
                                       GUMBO_TAG_TEMPLATE});

constexpr TagSet kMathMlTextIntegration =
    tag_set({GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT});

constexpr TagSet kSvgIntegration = tag_set({GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE});

// Start tags after which a paragraph in button scope is closed.
constexpr TagSet kClosesParagraph = tag_set(
    {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,  GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER,
     GUMBO_TAG_DETAILS, GUMBO_TAG_DIR,     GUMBO_TAG_DIV,    GUMBO_TAG_DL,         GUMBO_TAG_FIELDSET,
     GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,
     GUMBO_TAG_MAIN,    GUMBO_TAG_MENU,    GUMBO_TAG_NAV,    GUMBO_TAG_OL,         GUMBO_TAG_P,
     GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL});

// End tags that close their element with everything opened inside it.
constexpr TagSet kClosingBlocks = tag_set(
    {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BUTTON,
     GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,        GUMBO_TAG_DL,
     GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,     GUMBO_TAG_HEADER,
     GUMBO_TAG_HGROUP,  GUMBO_TAG_LISTING,  GUMBO_TAG_MAIN,       GUMBO_TAG_MENU,       GUMBO_TAG_NAV,
     GUMBO_TAG_OL,      GUMBO_TAG_PRE,      GUMBO_TAG_SECTION,    GUMBO_TAG_SUMMARY,    GUMBO_TAG_UL});

constexpr TagSet kFormatting = tag_set({GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM,
                                        GUMBO_TAG_FONT, GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL,
                                        GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});

constexpr TagSet kHeadings =
    tag_set({GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});

// Start tags that leave foreign content (font only with a color, face or size attribute).
constexpr TagSet kLeavesForeign = tag_set(
    {GUMBO_TAG_B,    GUMBO_TAG_BIG,  GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR,      GUMBO_TAG_CENTER,
     GUMBO_TAG_CODE, GUMBO_TAG_DD,   GUMBO_TAG_DIV,        GUMBO_TAG_DL,   GUMBO_TAG_DT,      GUMBO_TAG_EM,
     GUMBO_TAG_EMBED, GUMBO_TAG_H1,  GUMBO_TAG_H2,         GUMBO_TAG_H3,   GUMBO_TAG_H4,      GUMBO_TAG_H5,
     GUMBO_TAG_H6,   GUMBO_TAG_HEAD, GUMBO_TAG_HR,         GUMBO_TAG_I,    GUMBO_TAG_IMG,     GUMBO_TAG_LI,
     GUMBO_TAG_LISTING, GUMBO_TAG_MENU, GUMBO_TAG_META,    GUMBO_TAG_NOBR, GUMBO_TAG_OL,      GUMBO_TAG_P,
     GUMBO_TAG_PRE,  GUMBO_TAG_RUBY, GUMBO_TAG_S,          GUMBO_TAG_SMALL, GUMBO_TAG_SPAN,   GUMBO_TAG_STRONG,
     GUMBO_TAG_STRIKE, GUMBO_TAG_SUB, GUMBO_TAG_SUP,       GUMBO_TAG_TABLE, GUMBO_TAG_TT,     GUMBO_TAG_U,
     GUMBO_TAG_UL,   GUMBO_TAG_VAR});

// Start tags that, in HTML content, never stay open: void elements, raw-text elements
// (their content is text up to their end tag) and the document-level tags the parser merges.
constexpr TagSet kLeaves = tag_set(
    {GUMBO_TAG_AREA,    GUMBO_TAG_BASE,     GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
     GUMBO_TAG_EMBED,   GUMBO_TAG_FRAME,    GUMBO_TAG_HR,       GUMBO_TAG_IMG,     GUMBO_TAG_IMAGE,
     GUMBO_TAG_INPUT,   GUMBO_TAG_KEYGEN,   GUMBO_TAG_LINK,     GUMBO_TAG_MENUITEM, GUMBO_TAG_META,
     GUMBO_TAG_PARAM,   GUMBO_TAG_SOURCE,   GUMBO_TAG_TRACK,    GUMBO_TAG_WBR,
     GUMBO_TAG_SCRIPT,  GUMBO_TAG_STYLE,    GUMBO_TAG_TITLE,    GUMBO_TAG_TEXTAREA, GUMBO_TAG_XMP,
     GUMBO_TAG_IFRAME,  GUMBO_TAG_NOEMBED,  GUMBO_TAG_NOFRAMES, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_HTML,
     GUMBO_TAG_HEAD,    GUMBO_TAG_BODY});

// Start tags of table structure.
constexpr TagSet kTableStructure =
    tag_set({GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT,
             GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_TD, GUMBO_TAG_TH});

// How many levels a start tag can add at once: a cell directly in a table gets an implied
// body section and row; an isindex becomes a form around a label around an input.
std::size_t growth(GumboTag tag) { return kTableStructure[tag] || tag == GUMBO_TAG_ISINDEX ? 3 : 1; }

// End tags each table mode ignores.
constexpr TagSet kIgnoredInCell =
    tag_set({GUMBO_TAG_BODY, GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_HTML});
constexpr TagSet kIgnoredInRow = tag_set({GUMBO_TAG_BODY, GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP,
                                          GUMBO_TAG_HTML, GUMBO_TAG_TD, GUMBO_TAG_TH});
constexpr TagSet kIgnoredInTableBody = tag_set({GUMBO_TAG_BODY, GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP,
                                                GUMBO_TAG_HTML, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_TR});
constexpr TagSet kIgnoredInCaption =
    tag_set({GUMBO_TAG_BODY, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_HTML, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
             GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
constexpr TagSet kIgnoredInTable =
    tag_set({GUMBO_TAG_BODY, GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_HTML, GUMBO_TAG_TBODY,
             GUMBO_TAG_TD, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});

// Names the parser's reset of the insertion mode reads without looking at the namespace.
constexpr TagSet kResetByName =
    tag_set({GUMBO_TAG_SELECT, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_TR, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD,
             GUMBO_TAG_TFOOT, GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE,
             GUMBO_TAG_HEAD, GUMBO_TAG_BODY, GUMBO_TAG_FRAMESET, GUMBO_TAG_HTML});

// True for tags that, in a select inside a table, close the select and are handled again.
bool in_table_modes(GumboTag tag) { return kTableStructure[tag] || tag == GUMBO_TAG_TABLE; }


}  // namespace

// The root html element takes the first id and sits at index 0 of open_; pop and erase_open keep
// it, so current() always has an element. html_open_ holds one counter per tag enum.
TreeModel::TreeModel(bool fragment, bool quirks)
    : fragment_(fragment), quirks_(quirks), html_open_(GUMBO_TAG_LAST + 1, 0) {
  Element root;
  root.tag = GUMBO_TAG_HTML;
  Id id = create(root);
  open_.push_back(id);
  set_state(id, true, false);
}

// --- Elements ----------------------------------------------------------------------------

TreeModel::Id TreeModel::create(const Element& element) {
  // Reuses a freed id before growing the pool, and resets the flags so that set_state, called next
  // by the callers, sees a fresh element.
  Id id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
    elements_[id] = element;
  } else {
    id = static_cast<Id>(elements_.size());
    elements_.push_back(element);
  }
  Element& created = elements_[id];
  created.alive = true;
  created.open = false;
  created.listed = false;
  return id;
}

// The copy takes the original's tag, namespace, attributes and depth under a new id, so the
// original can be released on its own.
TreeModel::Id TreeModel::clone(Id id) {
  Element copy = el(id);
  return create(copy);
}

// Every change of an element's place goes through here, so that the count of formatting
// elements waiting to be reopened (listed but not open) stays exact.
void TreeModel::set_state(Id id, bool open, bool listed) {
  // For example, a listed b that is popped goes from open and listed to listed only, which adds
  // one to pending_; when reconstruct replaces it, the old b becomes neither and is released.
  Element& element = el(id);
  bool was_pending = element.listed && !element.open;
  if (element.open != open && element.ns == Ns::Html) {
    if (open) {
      ++html_open_[element.tag];
    } else {
      --html_open_[element.tag];
    }
  }
  element.open = open;
  element.listed = listed;
  bool is_pending = listed && !open;
  if (is_pending && !was_pending) ++pending_;
  if (was_pending && !is_pending) --pending_;
  // Only queues the id; flush_released frees it after the token.
  if (!open && !listed) release(id);
}

void TreeModel::release(Id id) { released_.push_back(id); }

// Ids are reused only between tokens: the adoption agency holds ids of elements it has
// already taken off the stack and the list.
void TreeModel::flush_released() {
  // The alive check skips an id queued twice, and the form pointer keeps its element alive even
  // after it leaves the stack.
  for (Id id : released_) {
    Element& element = el(id);
    if (element.alive && !element.open && !element.listed && id != form_) {
      element.alive = false;
      free_.push_back(id);
    }
  }
  released_.clear();
}

// The old form is only queued; flush_released keeps it if it is still open or listed.
void TreeModel::set_form(Id id) {
  Id old = form_;
  form_ = id;
  if (old != kNone) release(old);
}

bool TreeModel::current_is(GumboTag tag) const { return is_html(current(), tag); }

// Known tags compare by enum; two unknown tags compare by name without regard to ASCII case.
bool TreeModel::same_name(const Element& element, GumboTag tag, std::string_view name) {
  if (element.tag != tag) return false;
  return tag != GUMBO_TAG_UNKNOWN || utils::ascii_iequals(element.name, name);
}

bool TreeModel::is_special(const Element& element) {
  switch (element.ns) {
    case Ns::Html: return kSpecialHtml[element.tag];
    case Ns::MathMl: return kMathMlTextIntegration[element.tag] || element.tag == GUMBO_TAG_ANNOTATION_XML;
    case Ns::Svg: return element.tag == GUMBO_TAG_FOREIGNOBJECT || element.tag == GUMBO_TAG_DESC;
  }
  return false;
}

// Select scope is inverted: every element but optgroup and option bounds it. Table scope stops
// only at html, table and template; the other scopes stop at the shared HTML set and the MathML
// and SVG integration points.
bool TreeModel::is_boundary(const Element& element, Scope scope) {
  if (scope == Scope::Select) return !is_html(element, GUMBO_TAG_OPTGROUP) && !is_html(element, GUMBO_TAG_OPTION);
  if (scope == Scope::Table) {
    return is_html(element, GUMBO_TAG_HTML) || is_html(element, GUMBO_TAG_TABLE) ||
           is_html(element, GUMBO_TAG_TEMPLATE);
  }
  switch (element.ns) {
    case Ns::Html:
      if (kScopeHtml[element.tag]) return true;
      if (scope == Scope::ListItem) return element.tag == GUMBO_TAG_OL || element.tag == GUMBO_TAG_UL;
      if (scope == Scope::Button) return element.tag == GUMBO_TAG_BUTTON;
      return false;
    case Ns::MathMl: return kMathMlTextIntegration[element.tag] || element.tag == GUMBO_TAG_ANNOTATION_XML;
    case Ns::Svg: return kSvgIntegration[element.tag];
  }
  return false;
}

// --- The stack of open elements ----------------------------------------------------------

TreeModel::Id TreeModel::push(const StartTag& tag, Ns ns) {
  // Depth is the parent's plus one. SVG foreignObject, desc and title, and MathML annotation-xml
  // marked with an HTML encoding, become points where HTML content resumes.
  Element element;
  element.tag = tag.tag;
  element.ns = ns;
  element.name = tag.name;
  element.attributes = tag.attributes;
  element.html_integration = (ns == Ns::Svg && kSvgIntegration[tag.tag]) ||
                             (ns == Ns::MathMl && tag.tag == GUMBO_TAG_ANNOTATION_XML && tag.html_encoding);
  element.depth = current().depth + 1;
  Id id = create(element);
  open_.push_back(id);
  set_state(id, true, false);
  return id;
}

TreeModel::Id TreeModel::push_html(GumboTag tag) {
  StartTag implied;
  implied.tag = tag;
  return push(implied, Ns::Html);
}

// The root stays, so popping an empty model is a no-op.
void TreeModel::pop() {
  if (open_.size() <= 1) return;  // the root stays
  Id id = open_.back();
  open_.pop_back();
  set_state(id, false, el(id).listed);
}

// Removes an element from the middle of the stack; index 0 and out of range indexes are ignored.
void TreeModel::erase_open(std::size_t index) {
  if (index == 0 || index >= open_.size()) return;
  Id id = open_[index];
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
  set_state(id, false, el(id).listed);
}

// Pops up to and including the first element with this tag; with none open it pops down to the
// root.
void TreeModel::pop_until(GumboTag tag) {
  while (open_.size() > 1) {
    bool found = current_is(tag);
    pop();
    if (found) return;
  }
}

void TreeModel::pop_until_cell() {
  while (open_.size() > 1) {
    bool found = current_is(GUMBO_TAG_TD) || current_is(GUMBO_TAG_TH);
    pop();
    if (found) return;
  }
}

// Leaves the first listed tag on top without popping it; the root ends the loop too.
void TreeModel::pop_while_not(std::initializer_list<GumboTag> tags) {
  while (open_.size() > 1) {
    for (GumboTag tag : tags) {
      if (current_is(tag)) return;
    }
    pop();
  }
}

// The per-tag count answers most negative checks without walking the stack; otherwise the walk
// goes from the top until the tag or a boundary of the scope.
bool TreeModel::in_scope(GumboTag tag, Scope scope) const {
  if (open_count(tag) == 0) return false;
  for (std::size_t i = open_.size(); i-- > 0;) {
    const Element& element = el(open_[i]);
    if (is_html(element, tag)) return true;
    if (is_boundary(element, scope)) return false;
  }
  return false;
}

// Looks for this exact element rather than a tag, stopping at the first default-scope boundary.
bool TreeModel::element_in_scope(Id id) const {
  if (!el(id).open) return false;
  for (std::size_t i = open_.size(); i-- > 0;) {
    if (open_[i] == id) return true;
    if (is_boundary(el(open_[i]), Scope::Default)) return false;
  }
  return false;
}

// Any of h1 to h6 counts, whatever the level.
bool TreeModel::heading_in_scope() const {
  for (std::size_t i = open_.size(); i-- > 0;) {
    const Element& element = el(open_[i]);
    if (element.ns == Ns::Html && kHeadings[element.tag]) return true;
    if (is_boundary(element, Scope::Default)) return false;
  }
  return false;
}

bool TreeModel::table_section_in_scope() const {
  return in_scope(GUMBO_TAG_TBODY, Scope::Table) || in_scope(GUMBO_TAG_THEAD, Scope::Table) ||
         in_scope(GUMBO_TAG_TFOOT, Scope::Table);
}

// Returns open_.size() when the element is not on the stack.
std::size_t TreeModel::index_of_open(Id id) const {
  for (std::size_t i = open_.size(); i-- > 0;) {
    if (open_[i] == id) return i;
  }
  return open_.size();
}

// Stops at the first element that is foreign, not in kImpliedEnd, or has the excepted tag.
void TreeModel::generate_implied_end_tags(GumboTag except) {
  while (open_.size() > 1) {
    const Element& top = current();
    if (top.ns != Ns::Html || !kImpliedEnd[top.tag] || top.tag == except) return;
    pop();
  }
}

void TreeModel::generate_all_implied_end_tags() {
  while (open_.size() > 1 && current().ns == Ns::Html && kImpliedEndThorough[current().tag]) pop();
}

// Closes a paragraph only in button scope, so a p outside an open button stays open.
void TreeModel::close_p() {
  if (!in_scope(GUMBO_TAG_P, Scope::Button)) return;
  generate_implied_end_tags(GUMBO_TAG_P);
  pop_until(GUMBO_TAG_P);
}

// A list item (or dd/dt) closes the nearest open one unless a special element other than
// address, div and p lies between.
void TreeModel::close_list_item(GumboTag tag) {
  // li looks only for li; dd and dt look for either of them. The counters skip the walk when none
  // is open, and the loop stops above the root.
  bool item = tag == GUMBO_TAG_LI;
  if (item ? open_count(GUMBO_TAG_LI) == 0 : open_count(GUMBO_TAG_DD) + open_count(GUMBO_TAG_DT) == 0) return;
  for (std::size_t i = open_.size() - 1; i > 0; --i) {
    const Element& element = el(open_[i]);
    bool match = item ? is_html(element, GUMBO_TAG_LI)
                      : is_html(element, GUMBO_TAG_DD) || is_html(element, GUMBO_TAG_DT);
    if (match) {
      GumboTag found = element.tag;
      generate_implied_end_tags(found);
      pop_until(found);
      return;
    }
    // A special element such as a nested ul or table between the new item and the old one leaves
    // the old item open.
    if (is_special(element) && !is_html(element, GUMBO_TAG_ADDRESS) && !is_html(element, GUMBO_TAG_DIV) &&
        !is_html(element, GUMBO_TAG_P)) {
      return;
    }
  }
}

// Walks down from the top, skipping the root and foreign elements, and takes the mode of the first
// table, select, template, body or frameset element it finds, or InBody when there is none.
void TreeModel::reset_mode() {
  for (std::size_t i = open_.size(); i-- > 1;) {
    const Element& element = el(open_[i]);
    if (element.ns != Ns::Html) continue;
    switch (element.tag) {
      case GUMBO_TAG_SELECT:
        // A select goes to InSelectInTable only when a table lies below it with no template in
        // between.
        for (std::size_t j = i; j-- > 1;) {
          const Element& ancestor = el(open_[j]);
          if (is_html(ancestor, GUMBO_TAG_TEMPLATE)) break;
          if (is_html(ancestor, GUMBO_TAG_TABLE)) {
            mode_ = Mode::InSelectInTable;
            return;
          }
        }
        mode_ = Mode::InSelect;
        return;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH: mode_ = Mode::InCell; return;
      case GUMBO_TAG_TR: mode_ = Mode::InRow; return;
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT: mode_ = Mode::InTableBody; return;
      case GUMBO_TAG_CAPTION: mode_ = Mode::InCaption; return;
      case GUMBO_TAG_COLGROUP: mode_ = Mode::InColumnGroup; return;
      case GUMBO_TAG_TABLE: mode_ = Mode::InTable; return;
      // A template resumes the mode saved for it, with InBody as a fallback when the stack is
      // empty.
      case GUMBO_TAG_TEMPLATE: mode_ = template_modes_.empty() ? Mode::InBody : template_modes_.back(); return;
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_FRAMESET: mode_ = Mode::InBody; return;
      default: break;
    }
  }
  mode_ = Mode::InBody;
}

// --- The list of active formatting elements ----------------------------------------------

TreeModel::Id TreeModel::last_formatting(GumboTag tag) const {
  // Searches back only as far as the last marker, so formatting elements outside a cell, caption
  // or template are not found.
  for (std::size_t j = formatting_.size(); j-- > 0;) {
    Id id = formatting_[j];
    if (id == kMarker) break;
    if (is_html(el(id), tag)) return id;
  }
  return kNone;
}

// Noah's Ark: at most three identical entries (tag and attributes) after the last marker.
void TreeModel::add_formatting(Id id) {
  // With three identical entries already present, the earliest of them leaves the list but stays
  // open. For example, the fourth <b> in a row removes the first b from the list, so later text
  // reopens only three.
  const Element& added = el(id);
  std::size_t identical = 0;
  std::size_t earliest = 0;
  for (std::size_t j = formatting_.size(); j-- > 0;) {
    Id other = formatting_[j];
    if (other == kMarker) break;
    const Element& element = el(other);
    if (element.tag == added.tag && element.ns == added.ns && element.attributes == added.attributes) {
      ++identical;
      earliest = j;
    }
  }
  if (identical >= 3) remove_formatting(earliest);
  formatting_.push_back(id);
  set_state(id, el(id).open, true);
}

// Markers carry no element, so only real entries change state.
void TreeModel::remove_formatting(std::size_t index) {
  Id id = formatting_[index];
  formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
  if (id != kMarker) set_state(id, el(id).open, false);
}

std::size_t TreeModel::index_of_formatting(Id id) const {
  for (std::size_t j = formatting_.size(); j-- > 0;) {
    if (formatting_[j] == id) return j;
  }
  return formatting_.size();
}

// Removes entries down to and including the last marker.
void TreeModel::clear_to_marker() {
  while (!formatting_.empty()) {
    Id id = formatting_.back();
    formatting_.pop_back();
    if (id == kMarker) return;
    set_state(id, el(id).open, false);
  }
}

// Reopens the formatting elements after the last marker or open one, in list order.
void TreeModel::reconstruct() {
  // For a list [marker, b open, i closed, u closed] the scan stops at b, and i then u are cloned
  // and pushed, each one level below the last; the old i and u are released.
  std::size_t start = formatting_.size();
  while (start > 0) {
    Id id = formatting_[start - 1];
    if (id == kMarker || el(id).open) break;
    --start;
  }
  for (std::size_t j = start; j < formatting_.size(); ++j) {
    Id old = formatting_[j];
    Id copy = clone(old);
    el(copy).depth = current().depth + 1;
    formatting_[j] = copy;
    set_state(old, false, false);
    open_.push_back(copy);
    set_state(copy, true, true);
  }
}

// Misnested formatting end tags, as gumbo runs the adoption agency: a formatting element
// met a fourth time on the way down leaves the list but stays open, and nothing happens
// when the list holds no such element. The elements it moves get their new depths.
void TreeModel::adoption_agency(GumboTag tag) {
  // An element on top that was never listed, such as one removed by the Noah's Ark rule, is simply
  // popped.
  if (current_is(tag) && !current().listed) {
    pop();
    return;
  }
  // The loop runs at most eight times, so a long run of misnested tags costs bounded work per end
  // tag.
  for (int outer = 0; outer < 8; ++outer) {
    Id formatting_element = last_formatting(tag);
    if (formatting_element == kNone) return;
    // An element still listed but no longer open only leaves the list.
    if (!el(formatting_element).open) {
      remove_formatting(index_of_formatting(formatting_element));
      return;
    }
    if (!in_scope(tag)) return;
    std::size_t formatting_index = index_of_open(formatting_element);
    // The furthest block is the first special element above the formatting element on the stack.
    std::size_t block_index = formatting_index + 1;
    while (block_index < open_.size() && !is_special(el(open_[block_index]))) ++block_index;
    // With no special element above it, the formatting element and everything above it are popped
    // and it leaves the list.
    if (block_index == open_.size()) {
      while (open_.size() > formatting_index) pop();
      remove_formatting(index_of_formatting(formatting_element));
      return;
    }
    Id furthest_block = open_[block_index];
    // The common ancestor is the element right below the formatting element; index 0 holds the
    // html root, which is not a formatting element, so formatting_index is at least 1.
    std::uint32_t ancestor_depth = el(open_[formatting_index - 1]).depth;
    std::size_t bookmark = index_of_formatting(formatting_element) + 1;
    std::vector<Id> chain;  // clones from the furthest block upwards
    Id last = furthest_block;
    Id node = furthest_block;
    std::size_t saved_index = block_index;
    // Walks down from the furthest block toward the formatting element. When an erase has taken
    // the node off the stack, saved_index keeps the walk going from where it was.
    for (int inner = 1;; ++inner) {
      std::size_t node_index = index_of_open(node);
      if (node_index == open_.size()) node_index = saved_index;
      saved_index = --node_index;
      node = open_[node_index];
      if (node == formatting_element) break;
      std::size_t at = index_of_formatting(node);
      // After three steps, formatting elements met on the way leave the list, and the bookmark
      // moves down when they were below it.
      if (inner > 3 && at < formatting_.size()) {
        remove_formatting(at);
        if (at < bookmark) --bookmark;
        continue;
      }
      // Elements that are not in the formatting list leave the stack instead of being cloned.
      if (at == formatting_.size()) {
        erase_open(node_index);
        continue;
      }
      // The clone replaces the node in the list and on the stack at the same place, and the old
      // node is released.
      Id copy = clone(node);
      formatting_[at] = copy;
      open_[node_index] = copy;
      set_state(node, false, false);
      set_state(copy, true, true);
      if (last == furthest_block) bookmark = at + 1;
      chain.push_back(copy);
      last = copy;
      node = copy;
    }
    // The last clone goes below the common ancestor, each clone holds the one before it, the
    // furthest block hangs below them, and what was in the furthest block moves one level
    // down into a clone of the formatting element.
    std::uint32_t depth = ancestor_depth + 1;
    // Example: with the common ancestor at depth 3 and two clones, the clones get 4 and 5, the
    // furthest block 6, the new formatting element 7, and a former child of the furthest block at
    // its old depth plus one gets 8.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) el(*it).depth = depth++;
    std::int64_t shift = static_cast<std::int64_t>(depth) + 1 - el(furthest_block).depth;
    el(furthest_block).depth = depth;
    for (std::size_t i = index_of_open(furthest_block) + 1; i < open_.size(); ++i) {
      el(open_[i]).depth = static_cast<std::uint32_t>(el(open_[i]).depth + shift);
    }
    // The replacement goes into the list at the bookmark and onto the stack right above the
    // furthest block, while the old formatting element leaves both.
    Id replacement = clone(formatting_element);
    el(replacement).depth = depth + 1;
    std::size_t at = index_of_formatting(formatting_element);
    if (at < bookmark) --bookmark;
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(at));
    formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(bookmark), replacement);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index_of_open(formatting_element)));
    set_state(formatting_element, false, false);
    open_.insert(open_.begin() + static_cast<std::ptrdiff_t>(index_of_open(furthest_block) + 1), replacement);
    set_state(replacement, true, true);
  }
}

// --- Tokens ------------------------------------------------------------------------------

bool TreeModel::html_content_for(const StartTag& tag) const {
  // HTML rules apply when the current node is HTML or an integration point, inside MathML text
  // elements for all but mglyph and malignmark, and for svg inside annotation-xml.
  const Element& node = current();
  if (node.ns == Ns::Html || node.html_integration) return true;
  if (node.ns == Ns::MathMl && kMathMlTextIntegration[node.tag]) {
    return tag.tag != GUMBO_TAG_MGLYPH && tag.tag != GUMBO_TAG_MALIGNMARK;
  }
  return node.ns == Ns::MathMl && node.tag == GUMBO_TAG_ANNOTATION_XML && tag.tag == GUMBO_TAG_SVG;
}

bool TreeModel::html_content_for_characters() const {
  const Element& node = current();
  return node.ns == Ns::Html || node.html_integration ||
         (node.ns == Ns::MathMl && kMathMlTextIntegration[node.tag]);
}

// In a fragment these tags stay in foreign content and nest there like any other foreign element.
bool TreeModel::leaves_foreign_content(const StartTag& tag) const {
  return !fragment_ && (kLeavesForeign[tag.tag] || (tag.tag == GUMBO_TAG_FONT && tag.font_with_style));
}

bool TreeModel::in_foreign_content() const { return current().ns != Ns::Html; }

// Frameset is always dropped; void, raw-text and merged document tags, and self-closing svg or
// math, are always kept. In foreign content a tag named in kResetByName is dropped and a
// self-closing one is kept. Otherwise the limit decides, e.g. with a limit of 512 and a model
// depth of 511, a div (growth 1) is kept and a td (growth 3) is dropped.
bool TreeModel::drops(const StartTag& tag, std::size_t max_depth) const {
  if (html_content_for(tag)) {
    // A frameset replaces the body only at the very start of a document, and ends its
    // content; nothing a post or page is made of.
    if (tag.tag == GUMBO_TAG_FRAMESET) return true;
    if (kLeaves[tag.tag]) return false;
    if ((tag.tag == GUMBO_TAG_SVG || tag.tag == GUMBO_TAG_MATH) && tag.self_closing) return false;
  } else if (!leaves_foreign_content(tag)) {
    if (kResetByName[tag.tag]) return true;
    if (tag.self_closing) return false;
  }
  return depth() + growth(tag.tag) > max_depth;
}

// The returned mode tells the tokenizer how to read the text that follows. Freed ids return to the
// pool only after the whole token, because the adoption agency keeps ids it has already removed.
TextMode TreeModel::start_tag(const StartTag& tag) {
  TextMode mode = dispatch_start(tag);
  flush_released();
  return mode;
}

void TreeModel::end_tag(GumboTag tag, std::string_view name) {
  // A foreign current node is handled by the foreign rules, which hand over to html_end when no
  // matching foreign element is found.
  if (current().ns == Ns::Html) {
    html_end(tag);
  } else {
    foreign_end(tag, name);
  }
  flush_released();
}

void TreeModel::characters(bool non_space) {
  if (html_content_for_characters()) html_characters(non_space);
  flush_released();
}

TextMode TreeModel::dispatch_start(const StartTag& tag) {
  return html_content_for(tag) ? html_start(tag) : foreign_start(tag);
}

// In a select inside a table, table tags other than col and colgroup close the select and are
// handled again. In a template, the tag picks the template mode and is handled again in it.
TextMode TreeModel::html_start(const StartTag& tag) {
  switch (mode_) {
    case Mode::InBody: return body_start(tag);
    case Mode::InTable: return table_start(tag);
    case Mode::InCaption: return caption_start(tag);
    case Mode::InColumnGroup: return column_group_start(tag);
    case Mode::InTableBody: return table_body_start(tag);
    case Mode::InRow: return row_start(tag);
    case Mode::InCell: return cell_start(tag);
    case Mode::InSelect: return select_start(tag);
    case Mode::InSelectInTable:
      if (in_table_modes(tag.tag) && tag.tag != GUMBO_TAG_COL && tag.tag != GUMBO_TAG_COLGROUP) {
        close_select();
        return html_start(tag);
      }
      return select_start(tag);
    case Mode::InTemplate:
      switch (tag.tag) {
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_TITLE: return head_start(tag);
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_COLGROUP:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD: switch_template_mode(Mode::InTable); break;
        case GUMBO_TAG_COL: switch_template_mode(Mode::InColumnGroup); break;
        case GUMBO_TAG_TR: switch_template_mode(Mode::InTableBody); break;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: switch_template_mode(Mode::InRow); break;
        default: switch_template_mode(Mode::InBody); break;
      }
      return html_start(tag);
  }
  return TextMode::Markup;
}

void TreeModel::html_end(GumboTag tag) {
  switch (mode_) {
    case Mode::InBody: body_end(tag); return;
    case Mode::InTable: table_end(tag); return;
    case Mode::InCaption: caption_end(tag); return;
    case Mode::InColumnGroup: column_group_end(tag); return;
    case Mode::InTableBody: table_body_end(tag); return;
    case Mode::InRow: row_end(tag); return;
    case Mode::InCell: cell_end(tag); return;
    case Mode::InSelect: select_end(tag); return;
    case Mode::InSelectInTable:
      if (in_table_modes(tag) && tag != GUMBO_TAG_COL && tag != GUMBO_TAG_COLGROUP) {
        if (!in_scope(tag, Scope::Table)) return;
        close_select();
        html_end(tag);
        return;
      }
      select_end(tag);
      return;
    case Mode::InTemplate:
      if (tag == GUMBO_TAG_TEMPLATE) template_end();
      return;
  }
}

void TreeModel::html_characters(bool non_space) {
  switch (mode_) {
    case Mode::InBody:
    case Mode::InCaption:
    case Mode::InCell:
    // Text only matters to depth through the formatting elements it reopens.
    case Mode::InTemplate: reconstruct(); return;
    case Mode::InTable:
    case Mode::InTableBody:
    case Mode::InRow:
      // Text in a table is moved in front of it; only visible text reopens formatting.
      if (non_space) reconstruct();
      return;
    // Visible text in a column group ends the colgroup and is handled again in table mode; space
    // text is ignored.
    case Mode::InColumnGroup:
      if (non_space && current_is(GUMBO_TAG_COLGROUP)) {
        pop();
        mode_ = Mode::InTable;
        html_characters(true);
      }
      return;
    case Mode::InSelect:
    case Mode::InSelectInTable: return;
  }
}

// A tag that leaves foreign content pops until the current node takes HTML content, then is
// handled again. Any other tag opens in the current namespace, and a self-closing one is popped
// right away.
TextMode TreeModel::foreign_start(const StartTag& tag) {
  if (leaves_foreign_content(tag)) {
    do {
      pop();
    } while (open_.size() > 1 && !html_content_for_characters());
    return dispatch_start(tag);
  }
  push(tag, current().ns);
  if (tag.self_closing) pop();
  return TextMode::Markup;
}

void TreeModel::foreign_end(GumboTag tag, std::string_view name) {
  // Walks down through foreign elements from the top, stops at the first HTML element below the
  // top, and closes the nearest foreign element with the same name.
  for (std::size_t i = open_.size() - 1; i > 0; --i) {
    const Element& element = el(open_[i]);
    if (i != open_.size() - 1 && element.ns == Ns::Html) break;
    if (same_name(element, tag, name)) {
      while (open_.size() > i) pop();
      return;
    }
  }
  html_end(tag);
}

// --- In body -----------------------------------------------------------------------------

TextMode TreeModel::head_start(const StartTag& tag) {
  // Only template opens an element here; the others report how the tokenizer reads their content,
  // and void tags change nothing.
  switch (tag.tag) {
    case GUMBO_TAG_TITLE: return TextMode::RcData;
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_STYLE: return TextMode::RawText;
    case GUMBO_TAG_SCRIPT: return TextMode::ScriptData;
    case GUMBO_TAG_TEMPLATE: return template_start(tag);
    default: return TextMode::Markup;  // void: base, basefont, bgsound, link, meta, menuitem
  }
}

TextMode TreeModel::body_start(const StartTag& tag) {
  GumboTag t = tag.tag;
  switch (t) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    // Outside table modes these table parts and document tags are ignored and add no depth.
    case GUMBO_TAG_TR: return TextMode::Markup;  // ignored here
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE: return head_start(tag);
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
      close_p();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_FORM: {
      bool in_template = open_count(GUMBO_TAG_TEMPLATE) > 0;
      // Outside a template a second form is ignored while a form is set; inside a template the
      // form pointer stays unset.
      if (form_ != kNone && !in_template) return TextMode::Markup;
      close_p();
      Id form = push(tag, Ns::Html);
      if (!in_template) set_form(form);
      return TextMode::Markup;
    }
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
      close_list_item(t);
      close_p();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_PLAINTEXT:
      close_p();
      push(tag, Ns::Html);
      return TextMode::PlainText;
    case GUMBO_TAG_BUTTON:
      // A button inside an open button closes the outer one first and is handled again, so buttons
      // do not nest.
      if (in_scope(GUMBO_TAG_BUTTON)) {
        generate_implied_end_tags();
        pop_until(GUMBO_TAG_BUTTON);
        return html_start(tag);
      }
      reconstruct();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_A: {
      // An a still in the list is closed by the adoption agency, and whatever is left of it leaves
      // both the list and the stack, so anchors do not nest.
      if (last_formatting(GUMBO_TAG_A) != kNone) {
        adoption_agency(GUMBO_TAG_A);
        Id remaining = last_formatting(GUMBO_TAG_A);
        if (remaining != kNone) {
          remove_formatting(index_of_formatting(remaining));
          erase_open(index_of_open(remaining));
        }
      }
      reconstruct();
      add_formatting(push(tag, Ns::Html));
      return TextMode::Markup;
    }
    case GUMBO_TAG_NOBR:
      reconstruct();
      if (in_scope(GUMBO_TAG_NOBR)) {
        adoption_agency(GUMBO_TAG_NOBR);
        reconstruct();
      }
      add_formatting(push(tag, Ns::Html));
      return TextMode::Markup;
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
      reconstruct();
      push(tag, Ns::Html);
      add_marker();
      return TextMode::Markup;
    case GUMBO_TAG_TABLE:
      // In quirks mode a table opens inside an open paragraph instead of closing it.
      if (!quirks_) close_p();
      push(tag, Ns::Html);
      mode_ = Mode::InTable;
      return TextMode::Markup;
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_WBR:
    // Void elements only reopen formatting and are not pushed.
    case GUMBO_TAG_INPUT: reconstruct(); return TextMode::Markup;
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: return TextMode::Markup;
    case GUMBO_TAG_HR:
    case GUMBO_TAG_ISINDEX: close_p(); return TextMode::Markup;
    // The textarea is not pushed; only the tokenizer mode changes.
    case GUMBO_TAG_TEXTAREA: return TextMode::RcData;
    case GUMBO_TAG_XMP:
      close_p();
      reconstruct();
      return TextMode::RawText;
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: return TextMode::RawText;
    case GUMBO_TAG_SELECT: {
      // The select mode depends on whether a table mode was active when the select opened.
      bool in_table = mode_ == Mode::InTable || mode_ == Mode::InCaption || mode_ == Mode::InTableBody ||
                      mode_ == Mode::InRow || mode_ == Mode::InCell;
      reconstruct();
      push(tag, Ns::Html);
      mode_ = in_table ? Mode::InSelectInTable : Mode::InSelect;
      return TextMode::Markup;
    }
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
      if (current_is(GUMBO_TAG_OPTION)) pop();
      reconstruct();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RTC:
      if (in_scope(GUMBO_TAG_RUBY)) generate_implied_end_tags();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
      if (in_scope(GUMBO_TAG_RUBY)) generate_implied_end_tags(GUMBO_TAG_RTC);
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_SVG:
      reconstruct();
      push(tag, t == GUMBO_TAG_SVG ? Ns::Svg : Ns::MathMl);
      // A self-closing svg or math opens and closes at once and leaves the depth unchanged.
      if (tag.self_closing) pop();
      return TextMode::Markup;
    default: break;
  }
  if (kHeadings[t]) {
    close_p();
    if (current().ns == Ns::Html && kHeadings[current().tag]) pop();  // headings do not nest
    push(tag, Ns::Html);
  } else if (kClosesParagraph[t]) {
    close_p();
    push(tag, Ns::Html);
  } else if (kFormatting[t]) {
    reconstruct();
    add_formatting(push(tag, Ns::Html));
  } else {
    reconstruct();
    push(tag, Ns::Html);
  }
  return TextMode::Markup;
}

void TreeModel::body_end(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_TEMPLATE: template_end(); return;
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML: return;  // what follows is still body content
    // Without a template, the form pointer is cleared and the form is removed from the stack
    // wherever it is, leaving the elements above it open. Inside a template the form closes only
    // when it is on top after implied end tags.
    case GUMBO_TAG_FORM:
      if (open_count(GUMBO_TAG_TEMPLATE) == 0) {
        Id form = form_;
        set_form(kNone);
        if (form == kNone || !element_in_scope(form)) return;
        generate_implied_end_tags();
        erase_open(index_of_open(form));
      } else {
        // gumbo closes a form in a template only when nothing else is open inside it.
        if (!in_scope(GUMBO_TAG_FORM)) return;
        generate_implied_end_tags();
        if (current_is(GUMBO_TAG_FORM)) pop();
      }
      return;
    case GUMBO_TAG_P:
      // A stray </p> first creates an empty p and then closes it, so the only lasting effect is
      // the formatting elements reconstruct may reopen.
      if (!in_scope(GUMBO_TAG_P, Scope::Button)) {
        reconstruct();
        push_html(GUMBO_TAG_P);
      }
      generate_implied_end_tags(GUMBO_TAG_P);
      pop_until(GUMBO_TAG_P);
      return;
    case GUMBO_TAG_LI:
      if (!in_scope(GUMBO_TAG_LI, Scope::ListItem)) return;
      generate_implied_end_tags(GUMBO_TAG_LI);
      pop_until(GUMBO_TAG_LI);
      return;
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
      if (!in_scope(tag)) return;
      generate_implied_end_tags(tag);
      pop_until(tag);
      return;
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
      if (!in_scope(tag, Scope::Table)) return;  // gumbo looks in table scope here
      generate_implied_end_tags();
      pop_until(tag);
      clear_to_marker();
      return;
    case GUMBO_TAG_BR: reconstruct(); return;
    default: break;
  }
  // Ignored when no heading is open; otherwise pops through the nearest heading of any level.
  if (kHeadings[tag]) {
    // Any heading end tag closes the open heading, whatever its level.
    if (!heading_in_scope()) return;
    generate_implied_end_tags();
    while (open_.size() > 1) {
      bool heading = current().ns == Ns::Html && kHeadings[current().tag];
      pop();
      if (heading) return;
    }
  } else if (kClosingBlocks[tag]) {
    if (!in_scope(tag)) return;
    generate_implied_end_tags();
    pop_until(tag);
  } else if (kFormatting[tag]) {
    adoption_agency(tag);
  } else {
    any_other_end(tag);
  }
}

// Closes the nearest element with this tag unless a special element lies in between, in which case
// the end tag is ignored.
void TreeModel::any_other_end(GumboTag tag) {
  for (std::size_t i = open_.size() - 1; i > 0; --i) {
    const Element& element = el(open_[i]);
    // gumbo compares tags, not names: any unknown end tag closes the nearest open element
    // of an unknown name.
    if (is_html(element, tag)) {
      generate_implied_end_tags(tag);
      while (open_.size() > i) pop();
      return;
    }
    if (is_special(element)) return;
  }
}

// --- Tables ------------------------------------------------------------------------------

TextMode TreeModel::table_start(const StartTag& tag) {
  switch (tag.tag) {
    case GUMBO_TAG_CAPTION:
      // Each table part first pops back to the table, template or root before opening.
      pop_while_not({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      add_marker();
      push(tag, Ns::Html);
      mode_ = Mode::InCaption;
      return TextMode::Markup;
    case GUMBO_TAG_COLGROUP:
      pop_while_not({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      push(tag, Ns::Html);
      mode_ = Mode::InColumnGroup;
      return TextMode::Markup;
    case GUMBO_TAG_COL:
      pop_while_not({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      // A col outside a colgroup gets an implied colgroup and is handled again there.
      push_html(GUMBO_TAG_COLGROUP);
      mode_ = Mode::InColumnGroup;
      return html_start(tag);
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
      pop_while_not({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      push(tag, Ns::Html);
      mode_ = Mode::InTableBody;
      return TextMode::Markup;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TR:
      pop_while_not({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      // A cell or row opens an implied tbody and is handled again; a cell then gets an implied tr,
      // which makes three levels, as growth assumes.
      push_html(GUMBO_TAG_TBODY);
      mode_ = Mode::InTableBody;
      return html_start(tag);
    case GUMBO_TAG_TABLE:
      // A table inside a table closes the open one and is handled again, so tables in table modes
      // do not nest.
      if (!in_scope(GUMBO_TAG_TABLE, Scope::Table)) return TextMode::Markup;
      pop_until(GUMBO_TAG_TABLE);
      reset_mode();
      return html_start(tag);
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_TEMPLATE: return head_start(tag);
    case GUMBO_TAG_INPUT:
      if (tag.hidden_input) return TextMode::Markup;
      break;
    // A form in a table is only recorded as the form pointer and is popped at once.
    case GUMBO_TAG_FORM:
      if (open_count(GUMBO_TAG_TEMPLATE) > 0 || form_ != kNone) return TextMode::Markup;
      set_form(push(tag, Ns::Html));
      pop();
      return TextMode::Markup;
    default: break;
  }
  // Anything else goes in front of the table with the in-body rules.
  return body_start(tag);
}

void TreeModel::table_end(GumboTag tag) {
  // End tags of table parts, body and html that this mode ignores.
  if (kIgnoredInTable[tag]) return;
  switch (tag) {
    case GUMBO_TAG_TABLE:
      if (!in_scope(GUMBO_TAG_TABLE, Scope::Table)) return;
      pop_until(GUMBO_TAG_TABLE);
      reset_mode();
      return;
    case GUMBO_TAG_TEMPLATE: template_end(); return;
    default: body_end(tag); return;
  }
}

TextMode TreeModel::caption_start(const StartTag& tag) {
  // A table part closes the open caption and is handled again in table mode.
  if (kTableStructure[tag.tag]) {
    if (!in_scope(GUMBO_TAG_CAPTION, Scope::Table)) return TextMode::Markup;
    close_caption();
    return html_start(tag);
  }
  return body_start(tag);
}

void TreeModel::caption_end(GumboTag tag) {
  if (kIgnoredInCaption[tag]) return;
  switch (tag) {
    case GUMBO_TAG_CAPTION:
      if (in_scope(GUMBO_TAG_CAPTION, Scope::Table)) close_caption();
      return;
    case GUMBO_TAG_TABLE:
      if (!in_scope(GUMBO_TAG_CAPTION, Scope::Table)) return;
      close_caption();
      html_end(tag);
      return;
    default: body_end(tag); return;
  }
}

// Also clears the formatting list down to the marker the caption set.
void TreeModel::close_caption() {
  generate_implied_end_tags();
  pop_until(GUMBO_TAG_CAPTION);
  clear_to_marker();
  mode_ = Mode::InTable;
}

TextMode TreeModel::column_group_start(const StartTag& tag) {
  switch (tag.tag) {
    case GUMBO_TAG_HTML:
    // A col here is void and is not pushed.
    case GUMBO_TAG_COL: return TextMode::Markup;
    case GUMBO_TAG_TEMPLATE: return head_start(tag);
    default:
      // Any other tag ends the colgroup and is handled again in table mode; outside a colgroup it
      // is ignored.
      if (!current_is(GUMBO_TAG_COLGROUP)) return TextMode::Markup;
      pop();
      mode_ = Mode::InTable;
      return html_start(tag);
  }
}

void TreeModel::column_group_end(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_COLGROUP:
      if (!current_is(GUMBO_TAG_COLGROUP)) return;
      pop();
      mode_ = Mode::InTable;
      return;
    case GUMBO_TAG_COL: return;
    case GUMBO_TAG_TEMPLATE: template_end(); return;
    default:
      if (!current_is(GUMBO_TAG_COLGROUP)) return;
      pop();
      mode_ = Mode::InTable;
      html_end(tag);
      return;
  }
}

TextMode TreeModel::table_body_start(const StartTag& tag) {
  switch (tag.tag) {
    case GUMBO_TAG_TR:
      pop_while_not({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      push(tag, Ns::Html);
      mode_ = Mode::InRow;
      return TextMode::Markup;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      pop_while_not({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      push_html(GUMBO_TAG_TR);
      mode_ = Mode::InRow;
      return html_start(tag);
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
      // A new section or caption closes the open section and is handled again; without an open
      // section it is ignored.
      if (!table_section_in_scope()) return TextMode::Markup;
      pop_while_not({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      pop();
      mode_ = Mode::InTable;
      return html_start(tag);
    default: return table_start(tag);
  }
}

void TreeModel::table_body_end(GumboTag tag) {
  if (kIgnoredInTableBody[tag]) return;
  switch (tag) {
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
      if (!in_scope(tag, Scope::Table)) return;
      pop_while_not({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      pop();
      mode_ = Mode::InTable;
      return;
    case GUMBO_TAG_TABLE:
      if (!table_section_in_scope()) return;
      pop_while_not({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      pop();
      mode_ = Mode::InTable;
      html_end(tag);
      return;
    default: table_end(tag); return;
  }
}

TextMode TreeModel::row_start(const StartTag& tag) {
  switch (tag.tag) {
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      pop_while_not({GUMBO_TAG_TR, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
      // A cell pushes a marker, so formatting elements from outside it are not reopened inside.
      push(tag, Ns::Html);
      mode_ = Mode::InCell;
      add_marker();
      return TextMode::Markup;
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
      // A table part other than a cell ends the open row and is handled again in table body mode.
      if (!in_scope(GUMBO_TAG_TR, Scope::Table)) return TextMode::Markup;
      close_row();
      return html_start(tag);
    default: return table_start(tag);
  }
}

void TreeModel::row_end(GumboTag tag) {
  if (kIgnoredInRow[tag]) return;
  switch (tag) {
    case GUMBO_TAG_TR:
      if (in_scope(GUMBO_TAG_TR, Scope::Table)) close_row();
      return;
    case GUMBO_TAG_TABLE:
      if (!in_scope(GUMBO_TAG_TR, Scope::Table)) return;
      close_row();
      html_end(tag);
      return;
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
      // A section end tag closes the row only when both the section and a row are in table scope.
      if (!in_scope(tag, Scope::Table) || !in_scope(GUMBO_TAG_TR, Scope::Table)) return;
      close_row();
      html_end(tag);
      return;
    default: table_end(tag); return;
  }
}

void TreeModel::close_row() {
  pop_while_not({GUMBO_TAG_TR, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
  pop();
  mode_ = Mode::InTableBody;
}

TextMode TreeModel::cell_start(const StartTag& tag) {
  if (kTableStructure[tag.tag]) {
    // A table part closes the open cell, whichever kind it is, and is handled again in row mode.
    if (!in_scope(GUMBO_TAG_TD, Scope::Table) && !in_scope(GUMBO_TAG_TH, Scope::Table)) return TextMode::Markup;
    close_cell();
    return html_start(tag);
  }
  return body_start(tag);
}

void TreeModel::cell_end(GumboTag tag) {
  if (kIgnoredInCell[tag]) return;
  switch (tag) {
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      // Ignored when no cell of this kind is in table scope; otherwise closes the cell and its
      // marker.
      if (!in_scope(tag, Scope::Table)) return;
      generate_implied_end_tags();
      pop_until(tag);
      clear_to_marker();
      mode_ = Mode::InRow;
      return;
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
      // Table and section end tags close the cell first and then go to row mode.
      if (!in_scope(tag, Scope::Table)) return;
      close_cell();
      html_end(tag);
      return;
    default: body_end(tag); return;
  }
}

void TreeModel::close_cell() {
  generate_implied_end_tags();
  pop_until_cell();
  clear_to_marker();
  mode_ = Mode::InRow;
}

// --- Select and template -----------------------------------------------------------------

TextMode TreeModel::select_start(const StartTag& tag) {
  // Inside a select only option and optgroup open; every other tag is ignored or closes the
  // select.
  switch (tag.tag) {
    case GUMBO_TAG_OPTION:
      if (current_is(GUMBO_TAG_OPTION)) pop();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_OPTGROUP:
      if (current_is(GUMBO_TAG_OPTION)) pop();
      if (current_is(GUMBO_TAG_OPTGROUP)) pop();
      push(tag, Ns::Html);
      return TextMode::Markup;
    case GUMBO_TAG_SELECT:
      // A nested select closes the open one and adds no level.
      if (in_scope(GUMBO_TAG_SELECT, Scope::Select)) close_select();
      return TextMode::Markup;
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_TEXTAREA:
      // input, keygen and textarea close the select and are handled again by the restored mode.
      if (!in_scope(GUMBO_TAG_SELECT, Scope::Select)) return TextMode::Markup;
      close_select();
      return html_start(tag);
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_TEMPLATE: return head_start(tag);
    default: return TextMode::Markup;  // ignored
  }
}

void TreeModel::select_end(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_OPTGROUP:
      // Having option as the current node means there are at least two entries, so the element
      // below it can be read.
      if (current_is(GUMBO_TAG_OPTION) && is_html(el(open_[open_.size() - 2]), GUMBO_TAG_OPTGROUP)) pop();
      if (current_is(GUMBO_TAG_OPTGROUP)) pop();
      return;
    case GUMBO_TAG_OPTION:
      if (current_is(GUMBO_TAG_OPTION)) pop();
      return;
    case GUMBO_TAG_SELECT:
      if (in_scope(GUMBO_TAG_SELECT, Scope::Select)) close_select();
      return;
    case GUMBO_TAG_TEMPLATE: template_end(); return;
    default: return;
  }
}

void TreeModel::close_select() {
  pop_until(GUMBO_TAG_SELECT);
  reset_mode();
}

// The template's own mode goes on the template stack, and switch_template_mode changes it once the
// first child tag shows what kind of content it holds.
TextMode TreeModel::template_start(const StartTag& tag) {
  push(tag, Ns::Html);
  add_marker();
  mode_ = Mode::InTemplate;
  template_modes_.push_back(Mode::InTemplate);
  return TextMode::Markup;
}

void TreeModel::template_end() {
  // A template end tag with no open template is ignored.
  if (open_count(GUMBO_TAG_TEMPLATE) == 0) return;
  generate_all_implied_end_tags();
  pop_until(GUMBO_TAG_TEMPLATE);
  clear_to_marker();
  if (!template_modes_.empty()) template_modes_.pop_back();
  reset_mode();
}

// Sets both the current mode and the saved mode of the innermost template, so reset_mode restores
// it after a nested element closes.
void TreeModel::switch_template_mode(Mode mode) {
  if (!template_modes_.empty()) template_modes_.back() = mode;
  mode_ = mode;
}

}  // namespace tavrin::parser
