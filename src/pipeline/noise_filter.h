// Page-furniture removal for HTML in which no main-content element was found: fixed
// regular expressions (script and style blocks; nav, header, footer, aside and noscript
// elements; elements with a sidebar, widget, menu, … class word or a comments, sidebar,
// footer or header id) whose every match is deleted from the raw text, one pattern
// after the other. A match ends at the first closing tag that fits the pattern, so an
// element with nested markup loses only its start up to that tag. Matching ignores case
// and runs in linear time (RE2); a word boundary is one between an ASCII word character
// (letter, digit, underscore) and anything else. Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::pipeline {

// `html` (valid UTF-8) with every match of every noise pattern removed, in pattern order.
std::string remove_noise(std::string_view html);

// The patterns in the order they are applied.
const std::vector<std::string>& noise_patterns();

}  // namespace tavrin::pipeline
