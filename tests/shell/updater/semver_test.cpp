// Semantic versions: what parses, and precedence as SemVer 2.0.0 orders it.
#include "shell/updater/semver.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

// Parses a version that the test expects to be valid and records a failure naming the text when it
// is not. It then falls back to a default SemVer, so the caller keeps comparing instead of reading
// an empty optional.
SemVer v(const char* text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesEveryPart) {
  // The prerelease is split at dots, and "x-y" stays one identifier. The build part keeps
  // everything after '+' as one string, with its leading zeros.
  auto version = v("1.22.333-rc.1.x-y+build.007");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 22u);
  EXPECT_EQ(version.patch, 333u);
  EXPECT_EQ(version.prerelease, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version.build, "build.007");
  EXPECT_TRUE(SemVer::parse("0.0.0").has_value());
  EXPECT_TRUE(SemVer::parse("1.0.0-0A.is.legal").has_value());
  // The largest 64-bit unsigned value is accepted as a major number, while the refused list holds
  // the next one up. So parsing must catch overflow rather than wrap.
  EXPECT_TRUE(SemVer::parse("18446744073709551615.0.0").has_value());
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // Each text breaks one rule: a leading v, a wrong count of parts, or leading zeros in a number
  // or numeric identifier. Others have an empty prerelease, build or identifier, surrounding
  // spaces, a non-ASCII character, a negative or non-numeric part, or overflow.
  for (const char* text : {"", "v1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-01",
                           "1.0.0-a..b", "1.0.0-a.", "1.0.0+a..b", " 1.0.0", "1.0.0 ", "1.0.0-é", "1.-1.0", "a.b.c",
                           "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(SemVer, PrecedenceOrdersSemVersOwnExampleList) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",          "1.0.1",       "1.9.0",
                             "1.10.0",       "2.0.0",        "2.1.0",          "2.1.1",       "10.0.0"};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      // The list is strictly ascending, so comparing entries i and j must give the same ordering
      // as comparing the indices. This checks every pair in both directions, and each entry
      // against itself.
      auto expected = i <=> j;
      EXPECT_EQ(compare_precedence(v(ascending[i]), v(ascending[j])), expected) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare_precedence(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(v("1.0.0-rc.1+x"), v("1.0.0-rc.1")), std::strong_ordering::equal);
  // Numeric identifiers compare as numbers, so 2 comes before 10. A numeric identifier ranks below
  // any alphanumeric one, so 10 comes before 9a.
  EXPECT_EQ(compare_precedence(v("1.0.0-2"), v("1.0.0-10")), std::strong_ordering::less);
  EXPECT_EQ(compare_precedence(v("1.0.0-10"), v("1.0.0-9a")), std::strong_ordering::less);  // numeric below text
}

}  // namespace
}  // namespace tavrin::updater
