/*
 * Checks the anchor discovery prompt template and how AnchorDiscoveryPrompt::build fills it. The
 * template is pinned by its code point count, line count, opening and closing text and its content
 * hash. build fills three "{}" gaps in the order source, title, summary. It leaves any "{}" inside
 * the inserted text alone. It cuts the source to 2000 code points and the summary to 500, and
 * keeps the title whole.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/hasher.h"
#include "prompts/anchor_discovery.h"
#include "utils/unicode.h"

namespace tavrin::prompts {
namespace {

// Counts UTF-8 lead bytes by skipping every byte of the form 10xxxxxx; for example "é" is two
// bytes but counts as 1, so the result is in characters, not bytes.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// `count` characters cycling through one-, two-, three- and four-byte ones.
std::string mixed_text(std::size_t count) {
  // Pieces of one, two, three and four bytes, so a cut made by byte count would usually land
  // inside a character.
  const std::string_view pieces[] = {"a", "\u00E9", "\u20AC", "\U0001F600"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += pieces[i % 4];
  return text;
}

// The hash pins every byte; the counts and text fragments are checked first so that a change gives
// a readable failure before the opaque hash mismatch.
TEST(AnchorDiscoveryPrompt, TemplateIsTheFixedText) {
  const auto& prompt = ANCHOR_DISCOVERY_PROMPT;
  EXPECT_EQ(code_points(prompt), 1018u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 22);
  EXPECT_TRUE(prompt.starts_with("Find an anchor text phrase in the SOURCE"));
  EXPECT_NE(prompt.find("any language \u2014 work with"), std::string_view::npos);
  EXPECT_TRUE(prompt.ends_with("\"confidence\": 0}"));
  EXPECT_EQ(pipeline::ContentHasher::hash(prompt), "1a29d8c5fd202c1acf40fe13975611643c5fd9024d59b2476d85a7eff6c7bc42");
}

TEST(AnchorDiscoveryPrompt, FillsTheThreeGapsInOrder) {
  // Filling all three gaps with nothing gives 1018 - 3 × 2 = 1012 code points, since each "{}" is
  // two characters.
  std::string prompt = AnchorDiscoveryPrompt::build("", "", "");
  EXPECT_EQ(code_points(prompt), 1012u);
  EXPECT_EQ(prompt.find("{}"), std::string::npos);

  // The inputs hold "{}" on purpose: they must come through literally, not be taken as further
  // gaps.
  prompt = AnchorDiscoveryPrompt::build("Source {} text", "The {} title", "A summary");
  EXPECT_NE(prompt.find("SOURCE CONTENT:\nSource {} text\n\nTARGET PAGE:\nTitle: The {} title\nSummary: A summary\n\n"
                        "Rules:"),
            std::string::npos);
  // The expected text finds each later gap after its "Title: " or "Summary: " label, so the "{}"
  // already put in by the source is skipped.
  std::string expected(ANCHOR_DISCOVERY_PROMPT);
  expected.replace(expected.find("{}"), 2, "Source {} text");
  expected.replace(expected.find("{}", expected.find("Title: ")), 2, "The {} title");
  expected.replace(expected.find("{}", expected.find("Summary: ")), 2, "A summary");
  EXPECT_EQ(prompt, expected);
}

TEST(AnchorDiscoveryPrompt, CutsByCharactersNotBytes) {
  // Source and summary exceed their limits of 2000 and 500, and the title is longer than both yet
  // must stay whole.
  std::string source = mixed_text(2500);
  std::string summary = mixed_text(700);
  std::string title = mixed_text(3000);
  std::string prompt = AnchorDiscoveryPrompt::build(source, title, summary);
  std::string kept_source(utils::first_code_points(source, 2000));
  EXPECT_EQ(code_points(kept_source), 2000u);
  EXPECT_NE(prompt.find("SOURCE CONTENT:\n" + kept_source + "\n\nTARGET PAGE:"), std::string::npos);
  EXPECT_NE(prompt.find("Title: " + title + "\n"), std::string::npos);
  EXPECT_NE(prompt.find("Summary: " + std::string(utils::first_code_points(summary, 500)) + "\n\nRules:"),
            std::string::npos);
  // Template 1012, plus 2000 kept source, 3000 whole title and 500 kept summary.
  EXPECT_EQ(code_points(prompt), 1012u + 2000u + 3000u + 500u);

  // A source of 1999 characters is under the limit and appears unchanged.
  std::string short_source = mixed_text(1999);
  EXPECT_NE(AnchorDiscoveryPrompt::build(short_source, "t", "s").find("\n" + short_source + "\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::prompts
