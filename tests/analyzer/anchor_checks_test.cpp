/*
 * Tests anchor_checks. is_anchor_in_heading decides whether an anchor text sits on a heading line.
 * Such a line is either a '#' line, possibly indented and ending in CRLF, or a line of at least
 * four bytes with no lowercase letters. anchor_occurs_in matches by comparing lowercase forms,
 * including Unicode case mappings.
 */
#include <gtest/gtest.h>

#include "analyzer/anchor_checks.h"

namespace tavrin::analyzer {
namespace {

struct HeadingCase {
  const char* name;
  std::string content;
  std::string anchor;
  bool in_heading;
};

// Lets gtest label each parameter by its case name.
void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class AnchorInHeading : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(AnchorInHeading, FindsHeadingLines) {
  const auto& c = GetParam();
  EXPECT_EQ(is_anchor_in_heading(c.content, c.anchor), c.in_heading);
}

// Edge cases covered: a setext underline does not make the line above a heading, and a letterless
// line such as "10/10" counts as capitals. Lines containing a caseless script or a titlecase
// letter do not count. The Kelvin sign lowercases to "k", so "5 KM" matches "5 km".
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorInHeading,
    ::testing::Values(
        HeadingCase{"atx_heading", "## Coffee Beans\n\nText.", "coffee beans", true},
        HeadingCase{"heading_and_body", "## Coffee beans\n\nFresh coffee beans keep.", "coffee beans", true},
        HeadingCase{"body_only", "## Storage\n\nFresh coffee beans keep.", "coffee beans", false},
        HeadingCase{"indented_heading_with_crlf", "text\r\n   # Coffee beans\r\nmore", "COFFEE BEANS", true},
        HeadingCase{"all_caps_line", "BEST COFFEE BEANS\nText.", "coffee beans", true},
        HeadingCase{"all_caps_with_digits", "TOP 10 COFFEE BEANS!\nText.", "coffee beans", true},
        HeadingCase{"caps_line_under_four_bytes", "ABC\nText abc.", "abc", false},
        HeadingCase{"letterless_line_counts", "10/10\nScore 10/10 in text.", "10/10", true},
        HeadingCase{"mixed_case_line", "Best Coffee Beans\nText.", "coffee beans", false},
        HeadingCase{"setext_underline_skipped", "Coffee beans\n============\nText.", "coffee beans", false},
        HeadingCase{"caps_with_accents", "\u00C9T\u00C9 \u00C0 PARIS\nText.", "\u00E9t\u00E9", true},
        HeadingCase{"caseless_script_is_no_caps", "\u6771\u4EAC TOKYO\nText.", "tokyo", false},
        HeadingCase{"title_case_letter_is_no_caps", "\u01C5UNGLA\nText.", "ungla", false},
        HeadingCase{"kelvin_sign_heading", "# 5 \u212AM RUN\nText.", "5 km", true}));

TEST(AnchorOccursIn, ComparesLowerCaseForms) {
  EXPECT_TRUE(anchor_occurs_in("Fresh COFFEE beans.", "coffee Beans"));
  EXPECT_TRUE(anchor_occurs_in("A 5 \u212Am run.", "5 KM"));
  EXPECT_TRUE(anchor_occurs_in("\u0130stanbul trip", "\u0130STANBUL"));
  EXPECT_FALSE(anchor_occurs_in("Fresh coffee beans.", "coffee  beans"));
  EXPECT_FALSE(anchor_occurs_in("Fresh coffee beans.", ""));
}

}  // namespace
}  // namespace tavrin::analyzer
