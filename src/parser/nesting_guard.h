// A guard against pathologically deep markup before an HTML5 parse.
//
// The HTML5 tree builder scans its stack of open elements for many tags, so input that
// nests thousands of elements costs quadratic time. `limit_nesting` runs one pass of the
// tokenizer over the input and feeds a model of the tree builder (tree_model.h), which
// knows the real depth of the tree: implied end tags of paragraphs, list items, cells,
// rows and table sections close what they close, and formatting elements count where the
// parser reopens them. Only start tags that would take the tree deeper than the limit are
// dropped; their text stays. Ordinary documents, also those that leave out optional end
// tags, never come near the limit and are left alone. Pure function; linear in the input
// (each token costs at most a walk over the bounded model).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::parser {

inline constexpr std::size_t kMaxNestingDepth = 512;

// How the parser reads the input: as the content of a body element, or as a whole
// document (whose doctype decides whether a table closes an open paragraph).
enum class ParseContext { Fragment, Document };

// None when `html` stays within `max_depth`; else a copy without the start tags that
// would have nested deeper. The parse of either keeps its tree within a small multiple of
// `max_depth` (void elements and text below the deepest element add to it).
std::optional<std::string> limit_nesting(std::string_view html, std::size_t max_depth = kMaxNestingDepth,
                                         ParseContext context = ParseContext::Fragment);

}  // namespace tavrin::parser
