#include <gtest/gtest.h>

#include "corvane_core/index/tokenizer.h"

namespace corvane_core::bm25 {
namespace {

using Tokens = std::vector<std::string>;

TEST(Tokenizer, SplitsLowercasesAndDropsSingleBytePieces) {
  struct Case {
    const char* text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"Hello, World! a b 42 x9", {"hello", "world", "42", "x9"}},
      {"", {}},
      {"a", {}},
      {"snake_case kebab-case CamelCase", {"snake", "case", "kebab", "case", "camelcase"}},
      // A single non-ASCII letter is two bytes long: it stays.
      {"\xc3\xa9", {"\xc3\xa9"}},
      {"\xc3\x89T\xc3\x89 \xc3\x84rger", {"\xc3\xa9t\xc3\xa9", "\xc3\xa4rger"}},                 // ÉTÉ Ärger
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", {"\xce\xbf\xce\xb4\xce\xbf\xcf\x82"}},                 // ΟΔΟΣ -> οδος, final sigma
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x80\x82ok", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "ok"}},  // 日本語。ok
      {"\xc2\xbd and \xe2\x85\xa2", {"\xc2\xbd", "and", "\xe2\x85\xb2"}},  // ½ (No) and Ⅲ (Nl, lowercased to ⅲ)
      {"caf\xe9 ok", {"caf", "ok"}},                                      // invalid UTF-8 separates
      {"emoji\xf0\x9f\x98\x80here", {"emoji", "here"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

TEST(Tokenizer, AsciiAndUnicodePathsAgree) {
  // The same ASCII words inside a text that also holds a non-ASCII character.
  const std::string ascii = "The QUICK brown_fox, jumps 0ver 13 lazy-dogs; x y z.";
  Tokens unicode = tokenize(ascii + " \xc3\xa9t\xc3\xa9");
  ASSERT_FALSE(unicode.empty());
  unicode.pop_back();
  EXPECT_EQ(tokenize(ascii), unicode);
}

}  // namespace
}  // namespace corvane_core::bm25
