/*
 * Pins opportunity_score to exact values: the bonus it adds for the anchor's word count, a worked
 * example, the cap on the two length arguments, and the separate rounding of its similarity term.
 */
#include <gtest/gtest.h>

#include "analyzer/opportunity_score.h"

namespace tavrin::analyzer {
namespace {

// With similarity and both lengths at zero, only a 0.15 base and the word bonus remain. The bonus
// is 0.05 for no words or for six, 0.1 for one word, and 0.2 for two to five.
TEST(OpportunityScoreTest, WordBonusFollowsTheAnchorsLength) {
  struct Case {
    std::string_view anchor;
    double bonus;
  };
  for (const auto& c : std::vector<Case>{{"", 0.05},
                                         {"   ", 0.05},
                                         {"tomatoes", 0.1},
                                         {"deep watering", 0.2},
                                         {"deep\twatering in\u00a0summer", 0.2},
                                         {"one two three four five", 0.2},
                                         {"one two three four five six", 0.05}}) {
    // EXPECT_EQ has no tolerance, so the score must match the sum bit for bit.
    EXPECT_EQ(opportunity_score(0.0F, c.anchor, 0, 0), 0.15 + c.bonus) << "'" << c.anchor << "'";
  }
}

TEST(OpportunityScoreTest, ExampleAndBoundsComeOutExactly) {
  // Similarity 0.8, three words, a 250-word chunk and a 1000-word target.
  EXPECT_EQ(opportunity_score(0.8F, "rich garden soil", 250, 1000), 0x1.a3d70a6666667p-1);  // 0.82000000476837165
  // Similarity 1 with both lengths at 500 gives 0.95.
  EXPECT_DOUBLE_EQ(opportunity_score(1.0F, "rich garden soil", 500, 500), 0.95);
  EXPECT_EQ(opportunity_score(1.0F, "rich garden soil", 100000, 100000),
            opportunity_score(1.0F, "rich garden soil", 500, 500))
      << "the length parts stop at 500 words";
}

TEST(OpportunityScoreTest, MultiplyAndAddAreRoundedSeparately) {
  // For this similarity a fused 0.4 × similarity + 0.2 rounds once and the score ends
  // higher (0x1.dfc709999999bp-1).
  const float similarity = 0x1.ef7198p-1F;
  EXPECT_EQ(opportunity_score(similarity, "rich garden soil", 500, 500), 0x1.dfc7099999999p-1);
}

}  // namespace
}  // namespace tavrin::analyzer
