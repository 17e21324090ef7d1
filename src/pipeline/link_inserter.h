// `LinkInserter` puts one link element around one occurrence of a keyword (an
// opportunity's anchor phrase) in a post's HTML and changes nothing else: the result is
// the HTML before the occurrence, `<a href="{url}">{occurrence}</a>`, and the HTML after
// it, byte for byte. It also counts the occurrences that could take a link and builds the
// excerpts of the apply preview.
//
// An occurrence is a span of the HTML that equals the keyword when both are compared in
// their full Unicode lower-case forms; its bounds are character boundaries of the HTML
// and its text is the HTML's own (in the letter case the HTML has). It is linkable when
// `HtmlTextMap::is_linkable` holds: it lies in text content (never in a tag, an
// attribute, a comment, script/style/textarea and other raw text, an existing link, code,
// pre, a shortcode's brackets or an address written out), does not cut a character
// reference, and starts and ends on word boundaries. A keyword of white space only has
// no linkable occurrence (a link around blanks is invisible). Linkable occurrences are counted
// from the start of the HTML without overlapping: an occurrence overlapping the previous
// linkable one is skipped.
//
// Stateless: every operation is a pure function of its arguments, safe from any thread,
// linear in the size of the HTML (plus the keyword's length).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "utils/unicode.h"

namespace tavrin::pipeline {

// The apply preview's texts.
struct InsertionPreview {
  std::string original_excerpt;  // the HTML before the change, around the occurrence
  std::string modified_excerpt;  // the HTML after the change, around the new link
  std::string modified_html;     // the whole HTML after the change

  bool operator==(const InsertionPreview&) const = default;
};

class LinkInserter {
 public:
  // The HTML with the `occurrence`-th linkable occurrence of `keyword` (counted from 1)
  // wrapped in `<a href="{escape_html_attr(target_url)}">…</a>`. Errors, in this order:
  // "Keyword cannot be empty"; "Target URL cannot be empty"; when no occurrence is
  // linkable, "Keyword '{}' is already inside an existing link" if one lies in a link
  // element, else "Keyword '{}' not found in content" (the keyword as passed);
  // "Occurrence {} not found (only {} occurrences available)" for occurrence 0 or one
  // beyond the linkable count.
  static Result<std::string> insert_link(std::string_view html, std::string_view keyword,
                                         std::string_view target_url, std::size_t occurrence);

  // The number of linkable occurrences of `keyword`; 0 for an empty or blank keyword.
  static std::size_t count_linkable_occurrences(std::string_view html, std::string_view keyword);

  // What `insert_link` with these arguments would do, for the preview. Both excerpts are
  // cut around the occurrence that `insert_link` links: `original_excerpt` is
  // `utils::snippet_around` that occurrence with window `context_size`;
  // `modified_excerpt` is "..." followed by the modified HTML from `context_size` bytes
  // before the new link to `context_size` + 100 bytes after its start (widened to whole
  // characters, kept within the text). On failure the error is `insert_link`'s, followed
  // by "\n\nContext: ...{}..." with `utils::extract_context_simple` of the HTML when the
  // keyword occurs anywhere in it.
  static Result<InsertionPreview> preview_insertion(std::string_view html, std::string_view keyword,
                                                    std::string_view target_url, std::size_t occurrence,
                                                    std::size_t context_size);

  // Every existing link element, from the "<" of its opening tag to the end of its
  // closing tag, in text order (see `HtmlTextMap::links`).
  static std::vector<utils::ByteSpan> find_link_ranges(std::string_view html);

  // Whether `position` lies in markup (a tag with its attributes, a comment, raw text).
  static bool is_inside_tag(std::string_view html, std::size_t position);

  // `text` for a double-quoted HTML attribute value: "&" → "&amp;" (first, so that the
  // entities below are not escaped again), '"' → "&quot;", "<" → "&lt;", ">" → "&gt;".
  static std::string escape_html_attr(std::string_view text);
};

}  // namespace tavrin::pipeline
