// The links and visible text of one post's rendered HTML: `parse_html_content` finds every
// link with its anchor text and whether it points into the site, and the text a reader
// sees with its word count. Pure functions: no state, no I/O, never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::parser::html {

struct ExtractedLink {
  std::string url;  // the href as parsed (references decoded), otherwise untouched
  std::string anchor_text;
  bool is_internal = false;
};

struct ParsedContent {
  std::string text;
  std::vector<ExtractedLink> links;  // document order; duplicates kept
  std::int32_t word_count = 0;
  std::int32_t internal_link_count = 0;
  std::int32_t external_link_count = 0;
};

// Parses `html` as a body fragment. A link is every `a` element with a non-empty href not
// starting with '#' and non-empty anchor text; it is internal when its href is
// root-relative, has no http(s) or protocol-relative host, or names the host of
// `site_url`. The text skips nav, style, script, footer, aside, iframe and noscript.
ParsedContent parse_html_content(std::string_view html, std::string_view site_url);

// The text a reader sees of a title as WordPress renders it ("Tools &#038; Equipment",
// "<em>New</em> tips"): character references decoded, tags dropped.
std::string rendered_title_text(std::string_view rendered);

// The lower-cased host of an absolute ("http://", "https://") or protocol-relative ("//")
// address: everything up to the first '/' after the prefix (port, user information and a
// directly following query stay in it). None for anything else.
std::optional<std::string> extract_host(std::string_view address);

}  // namespace tavrin::parser::html
