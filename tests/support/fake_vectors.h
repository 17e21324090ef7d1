// Embedding vectors for fake AI services: a fixed vector per text, so a test can tell
// which text a returned vector belongs to. Pure functions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tavrin::testing {

// A vector of `dimension` floats derived from `text` alone; different texts almost
// surely give different first elements. Exactly representable through JSON.
std::vector<float> fake_embedding(std::string_view text, std::size_t dimension);

// A unit vector of `dimension` floats counting the text's words (ASCII letters and digits,
// lower-cased) in hashed slots: texts sharing words point the same way, so a search by
// one text finds the texts that share its vocabulary first.
std::vector<float> word_embedding(std::string_view text, std::size_t dimension);

// The vector as a JSON array of numbers.
json::Json embedding_json(const std::vector<float>& vector);

}  // namespace tavrin::testing
