// Built with -ffp-contract=off (src/CMakeLists.txt): a fused 0.4 × similarity + bonus
// would round once instead of twice and change the stored scores' last bits.
#include "analyzer/opportunity_score.h"

#include <algorithm>

#include "utils/unicode.h"

namespace tavrin::analyzer {

double anchor_word_bonus(std::size_t words) {
  if (words == 0) return 0.05;
  if (words == 1) return 0.1;
  if (words <= 5) return 0.2;
  return 0.05;
}

double opportunity_score(float similarity, std::string_view anchor, std::int32_t chunk_words,
                         std::int32_t target_words) {
  const double relevance = 0.4 * static_cast<double>(similarity) + anchor_word_bonus(utils::count_words(anchor));
  const double chunk_part = std::min(static_cast<double>(chunk_words) / 500.0, 1.0);
  const double target_part = std::min(static_cast<double>(target_words) / 500.0, 1.0);
  const double length_part = (chunk_part + target_part) * 0.5 * 0.2;
  return length_part + relevance + 0.15;
}

}  // namespace tavrin::analyzer
