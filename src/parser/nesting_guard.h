// A guard against pathologically deep markup before an HTML5 parse.
//
// The HTML5 tree builder scans its stack of open elements for many tags, so input that
// nests thousands of elements costs quadratic time, and gumbo frees its tree
// recursively. `limit_nesting` runs one linear pass with a conservative model of that
// stack (it never pops an element the parser would keep) and drops the start tags that
// would nest deeper than the limit; their text stays. Markup within the limit, which is
// all real content, is left alone. Pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::parser {

inline constexpr std::size_t kMaxNestingDepth = 512;

// None when `html` stays within `max_depth`; else a copy without the start tags that
// would have nested deeper. The parse of either keeps its tree within a small multiple of
// `max_depth` (implied table sections and reopened formatting elements add to it).
std::optional<std::string> limit_nesting(std::string_view html, std::size_t max_depth = kMaxNestingDepth);

}  // namespace tavrin::parser
