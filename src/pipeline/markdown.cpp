/*
 * Repairs ill-formed UTF-8, parses the page once and, in a single walk, finds the best content
 * element, whose subtree is converted on its own. When no selector matches, the raw text goes
 * through noise removal and is parsed again only if that changed it; then the first HTML body of
 * that tree is converted, or, when there is none, the cleaned text is parsed as a fragment.
 * Whatever the converter returns then passes through `tidy_markdown`.
 */
#include "pipeline/markdown.h"

#include <array>
#include <optional>

#include "parser/document.h"
#include "parser/selector.h"
#include "pipeline/markdown_converter.h"
#include "pipeline/noise_filter.h"
#include "utils/lines.h"
#include "utils/unicode.h"
#include "utils/utf8.h"

namespace tavrin::pipeline {

namespace {

using parser::Node;
using parser::Walk;

// Array order is priority: `select_content` prefers an earlier entry even when a later one matches
// an element earlier in the document.
constexpr std::array<std::string_view, 7> kContentSelectors = {
    "article", "main", ".entry-content", ".post-content", ".content", ".article-content", "[role=\"main\"]"};

const std::vector<parser::Selector>& content_selectors() {
  // Built on the first call only; a function-local static is initialised once even under
  // concurrent first calls.
  static const std::vector<parser::Selector> selectors = [] {
    std::vector<parser::Selector> out;
    // The parse result is dereferenced unchecked, so every entry here must be valid selector
    // syntax.
    for (std::string_view text : kContentSelectors) out.push_back(*parser::Selector::parse(text));
    return out;
  }();
  return selectors;
}

// The first element, in document order, of the first selector that matches anything.
// One walk tries every selector; template contents are not part of the document.
std::optional<Node> select_content(Node root) {
  const auto& selectors = content_selectors();
  // Slot i holds the earliest element, in document order, matched by selector i.
  std::vector<std::optional<Node>> first(selectors.size());
  parser::walk(root, [&](Node node) {
    if (!node.is_element()) return Walk::Continue;
    if (node.tag() == GUMBO_TAG_TEMPLATE) return Walk::SkipChildren;
    for (std::size_t i = 0; i < selectors.size(); ++i) {
      if (first[i] || !selectors[i].matches(node)) continue;
      first[i] = node;
      // The first element matched by selector 0 is the answer whatever the others find, so the
      // walk can end there.
      if (i == 0) return Walk::Stop;  // nothing can beat the first selector
    }
    return Walk::Continue;
  });
  // With ".content" appearing before "main" in the page, "main" still wins because its slot comes
  // first.
  for (const auto& found : first) {
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<Node> first_body(Node root) {
  std::optional<Node> body;
  parser::walk(root, [&](Node node) {
    if (!node.is_element()) return Walk::Continue;
    if (node.tag() == GUMBO_TAG_TEMPLATE) return Walk::SkipChildren;
    // The namespace check keeps a same-named element from SVG or MathML content from being taken
    // as the body.
    if (node.tag() != GUMBO_TAG_BODY || node.element_namespace() != GUMBO_NAMESPACE_HTML) return Walk::Continue;
    body = node;
    return Walk::Stop;
  });
  return body;
}

// Example: "  ====  " qualifies; "=" (one mark) and "=-=" (mixed marks) do not.
bool underline_of(std::string_view line, char mark) {
  std::string_view trimmed = utils::trim_white_space(line);
  return trimmed.size() >= 2 && trimmed.find_first_not_of(mark) == std::string_view::npos;
}

// The converter writes h1 and h2 as a line followed by ten "=" or "-", and this turns each such
// pair into one "# " or "## " line. Example: "Title\n-----" becomes "## Title". Rules are written
// as "* * *", so they never qualify as underlines.
std::string setext_to_atx(std::string_view markdown) {
  auto lines = utils::split_lines(markdown);
  std::string out;
  out.reserve(markdown.size());
  bool first = true;
  // Joins the emitted lines with '\n', adding no newline after the last one.
  auto emit = [&](std::string_view a, std::string_view b = {}) {
    if (!first) out.push_back('\n');
    out.append(a).append(b);
    first = false;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = utils::trim_white_space(lines[i]);
    // A blank line above an underline is not a heading, so the underline is kept as ordinary text.
    if (i + 1 < lines.size() && !t.empty()) {
      if (underline_of(lines[i + 1], '=')) {
        emit("# ", t);
        ++i;
        continue;
      }
      if (underline_of(lines[i + 1], '-')) {
        emit("## ", t);
        ++i;
        continue;
      }
    }
    emit(lines[i]);
  }
  return out;
}

// Example: "a \n\n\n  b" becomes "a\n\nb": the first blank line of a run is kept and the ones
// after it are dropped.
std::string trim_lines(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size());
  bool first = true;
  bool previous_blank = false;
  for (std::string_view line : utils::split_lines(markdown)) {
    std::string_view trimmed = utils::trim_white_space(line);
    if (trimmed.empty() && previous_blank) continue;
    if (!first) out.push_back('\n');
    out.append(trimmed);
    first = false;
    previous_blank = trimmed.empty();
  }
  return out;
}

}  // namespace

std::string tidy_markdown(std::string_view markdown) {
  return std::string(utils::trim_white_space(trim_lines(setext_to_atx(markdown))));
}

std::string HtmlToMarkdown::convert(std::string_view html) {
  // The patterns and the parser read text; ill-formed bytes are what a decoder would show.
  std::optional<std::string> repaired;
  // `html` now points into `repaired`, which lives until the function returns, so the view must
  // not escape this call.
  if (!utils::is_valid_utf8(html)) html = *(repaired = utils::to_valid_utf8(html));

  auto document = parser::Document::parse(html);
  std::string markdown;
  if (auto content = select_content(document.root())) {
    markdown = html_node_to_markdown(*content);
  } else {
    std::string cleaned = remove_noise(html);
    // Unchanged text parses to the same tree: reuse it.
    std::optional<parser::Document> reparsed;
    // An empty `reparsed` means the first tree is reused for the body search.
    if (cleaned != html) reparsed = parser::Document::parse(cleaned);
    Node root = reparsed ? reparsed->root() : document.root();
    if (auto body = first_body(root)) {
      markdown = html_node_to_markdown(*body);
    } else {
      // Neither tree yielded an HTML body: the cleaned text is parsed again, this time as a
      // fragment.
      markdown = html_fragment_to_markdown(cleaned);
    }
  }
  return tidy_markdown(markdown);
}

}  // namespace tavrin::pipeline
