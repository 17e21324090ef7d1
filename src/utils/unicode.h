// Unicode text helpers over UTF-8: the White_Space property (trimming, splitting into
// words) and full lower-casing. Ill-formed UTF-8 is read as U+FFFD, which is not white
// space. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::utils {

// Whether `code_point` has the Unicode White_Space property (U+0009..000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code_point);

// `text` without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// `text` without leading white space.
std::string_view trim_white_space_start(std::string_view text);

// The number of non-empty pieces `text` splits into at runs of white space.
std::size_t count_words(std::string_view text);

// Full Unicode lower-casing (language-neutral; one character may become several).
std::string to_lower(std::string_view text);

}  // namespace tavrin::utils
