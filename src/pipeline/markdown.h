// `HtmlToMarkdown::convert` turns the stored HTML of one post or page into compact
// Markdown, the text that is hashed for change detection, cleaned, chunked and embedded.
//
// The main content is the first element matching the first of the content selectors
// ("article", "main", ".entry-content", ".post-content", ".content", ".article-content",
// "[role="main"]") that matches anything; without one, page furniture is removed from the
// raw text (noise_filter.h) and the body is taken. The content goes through the HTML
// converter (markdown_converter.h); then underlined headings become "# " and "## " lines,
// every line is trimmed, runs of blank lines become one and the whole text is trimmed
// (Unicode white space). Never fails; stateless and safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::pipeline {

class HtmlToMarkdown {
 public:
  static std::string convert(std::string_view html);
};

// The passes after the converter, on its raw Markdown: a line whose next line (trimmed)
// is two or more "=" or "-" becomes "# text" or "## text"; then every line is trimmed and
// blank runs collapse; then the text is trimmed.
std::string tidy_markdown(std::string_view markdown);

}  // namespace tavrin::pipeline
