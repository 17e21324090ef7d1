// The score of a link opportunity: how similar the source chunk and the target are, how
// natural the anchor's length is, and how much text both sides have. Between 0.15 and
// 0.95 for similarities in [0, 1]; the review list orders by it.
//
// Computed in double precision from the widened 32-bit similarity, in a fixed order of
// operations and without fused multiply-add (the file is built with -ffp-contract=off),
// so that the same inputs give the same bits on every build. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::analyzer {

// 0.05 for an anchor of 0 words, 0.1 for 1, 0.2 for 2 to 5, 0.05 for 6 or more.
double anchor_word_bonus(std::size_t words);

// 0.15 + (0.4 × similarity + word bonus) + length part, evaluated as
// ((length part) + (0.4 × similarity + word bonus)) + 0.15, where the length part is
// (min(chunk_words / 500, 1) + min(target_words / 500, 1)) × 0.5 × 0.2 and the anchor's
// words are its white-space separated pieces.
double opportunity_score(float similarity, std::string_view anchor, std::int32_t chunk_words,
                         std::int32_t target_words);

}  // namespace tavrin::analyzer
