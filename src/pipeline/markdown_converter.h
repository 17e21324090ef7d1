// The HTML-to-Markdown converter under `HtmlToMarkdown` (markdown.h).
//
// Headings are written as the content pipeline expects them: level 1 as the text over a
// line of ten "=", level 2 over ten "-", levels 3 to 6 as "### text ###" (the text plain,
// on one line; an empty heading writes nothing). The rest is common Markdown: blank lines
// between blocks, "**strong**", "*emphasis*", "~~deleted~~", code spans, fenced code
// blocks (language from a "language-" or "lang-" class), "[text](url)", "![alt](src)"
// (lazy-loading data-src attributes stand in for a missing or data: source), "- " and
// "1. " lists indented by nesting, "> " quotes, pipe tables (first row as header, cells
// on one line, each row with its own cells) and "* * *" rules. Emphasis around a block
// closes before it and opens again after it; a link around a block keeps only its text.
// Text that would start a Markdown construct at the beginning of a line is escaped with
// a backslash. Scripts, styles, embedded objects,
// media, forms and comments are left out. The output is persisted through its hash:
// every change to it makes every post look changed.
//
// The walk is iterative; pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "parser/document.h"

namespace tavrin::pipeline {

// Markdown of `root` with everything below it; the root's own tags count (a `p` root is a
// paragraph, a `body` root is just a container).
std::string html_node_to_markdown(parser::Node root);

// Parses `html` as a body fragment and converts it.
std::string html_fragment_to_markdown(std::string_view html);

}  // namespace tavrin::pipeline
