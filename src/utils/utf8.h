// UTF-8 helpers for text that comes from peers and may be ill-formed. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::utils {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (each maximal ill-formed
// subpart becomes one replacement character, as the Unicode standard recommends).
std::string to_valid_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Decodes the code point starting at `text[pos]`, advancing `pos` past it. An ill-formed
// sequence yields U+FFFD and advances past its maximal subpart (at least one byte).
char32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace tavrin::utils
