/*
 * Parses a post's HTML as a body fragment and walks the tree twice. One walk collects a elements
 * as links and classifies each against the site's host; the other joins trimmed text found outside
 * skipped elements. extract_host yields both the site host and each link's host. Title text is
 * parsed only when it contains '&' or '<'.
 */
#include "parser/html.h"

#include "parser/document.h"
#include "utils/unicode.h"

namespace tavrin::parser::html {

namespace {

// A match skips the element's whole subtree, not just its own text.
bool skipped_for_text(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOSCRIPT:
      return true;
    default:
      return false;
  }
}

bool is_internal(std::string_view href, const std::optional<std::string>& site_host) {
  if (href.starts_with('/') && (href.size() == 1 || href[1] != '/')) return true;
  auto host = extract_host(href);
  if (!host) return true;
  if (!site_host) return false;
  return *host == *site_host;
}

// Each text node is trimmed and the non-empty pieces are joined with one space, so "a<b>b</b>"
// gives "a b". Spacing inside a piece is kept.
std::string visible_text(Node root) {
  std::string text;
  walk(root, [&](Node node) {
    if (node.is_element() && skipped_for_text(node.tag())) return Walk::SkipChildren;
    if (node.is_text()) {
      std::string_view piece = utils::trim_white_space(node.text());
      if (!piece.empty()) {
        if (!text.empty()) text.push_back(' ');
        text.append(piece);
      }
    }
    return Walk::Continue;
  });
  return text;
}

}  // namespace

std::optional<std::string> extract_host(std::string_view address) {
  std::string_view rest = utils::trim_white_space(address);
  if (rest.size() < 2) return std::nullopt;
  bool stripped = false;
  for (std::string_view prefix : {"//", "https://", "http://"}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      stripped = true;
      break;
    }
  }
  if (!stripped) return std::nullopt;
  return utils::to_lower(rest.substr(0, rest.find('/')));
}

ParsedContent parse_html_content(std::string_view html, std::string_view site_url) {
  ParsedContent result;
  auto document = Document::parse_fragment(html);
  Node root = document.root();
  auto site_host = extract_host(site_url);

  walk(root, [&](Node node) {
    if (!node.is_element() || node.tag() != GUMBO_TAG_A) return Walk::Continue;
    auto href = node.attribute("href");
    if (!href || href->empty() || href->front() == '#') return Walk::Continue;
    std::string anchor(utils::trim_white_space(node.text_content(" ")));
    if (anchor.empty()) return Walk::Continue;
    bool internal = is_internal(*href, site_host);
    // The counters grow alongside the list, so together they always equal links.size().
    ++(internal ? result.internal_link_count : result.external_link_count);
    result.links.push_back({std::string(*href), std::move(anchor), internal});
    return Walk::Continue;
  });

  result.text = visible_text(root);
  result.word_count = static_cast<std::int32_t>(utils::count_words(result.text));
  return result;
}

// Text with no '&' or '<' is returned unparsed. Otherwise the fragment's text nodes are joined
// with no separator, so "<em>New</em> tips" gives "New tips".
std::string rendered_title_text(std::string_view rendered) {
  if (rendered.find_first_of("&<") == std::string_view::npos) return std::string(rendered);
  return Document::parse_fragment(rendered).root().text_content();
}

}  // namespace tavrin::parser::html
