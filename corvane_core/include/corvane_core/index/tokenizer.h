// The text index's tokenizer: the whole text lowercased (full Unicode lowercasing), cut
// at every character that is neither alphabetic nor numeric (Unicode properties; among
// ASCII exactly A-Z, a-z and 0-9 continue a piece), keeping the pieces longer than one
// UTF-8 byte, in order. Invalid UTF-8 counts as U+FFFD (a separator). Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane_core::bm25 {

std::vector<std::string> tokenize(std::string_view text);

}  // namespace corvane_core::bm25
