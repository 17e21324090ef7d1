/*
 * Pins ContentHasher::hash to fixed digests, shows that it hashes raw bytes with no normalisation,
 * and checks the byte order and letter case of hex::encode.
 */
#include <gtest/gtest.h>

#include "pipeline/hasher.h"

namespace tavrin::pipeline {
namespace {

TEST(ContentHasher, KnownDigestsInLowercaseHex) {
  struct Case {
    std::string text;
    std::string digest;
  };
  // Each digest is 64 lowercase hex digits, including the one for the empty string.
  std::vector<Case> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentHasher::hash(c.text), c.digest) << c.text;
}

TEST(ContentHasher, AnyByteChangesTheKeyWithoutNormalisation) {
  std::string base = "# Title\n\nBody text";
  std::string key = ContentHasher::hash(base);
  for (std::string variant : {base + "\n", base + " ", std::string("# title\n\nBody text"),
                              std::string("# Title\r\n\r\nBody text"), std::string("# Title\n\nBody tex")}) {
    EXPECT_NE(ContentHasher::hash(variant), key) << variant;
  }
  // A separate copy of the same bytes gives the same key, so the key depends on the content alone.
  EXPECT_EQ(ContentHasher::hash(std::string(base)), key);
  // Bytes, not characters: an embedded NUL and invalid UTF-8 take part too.
  EXPECT_NE(ContentHasher::hash(std::string("a\0b", 3)), ContentHasher::hash("a"));
  // Even invalid UTF-8 yields the full 64 hex digits of a 32-byte digest.
  EXPECT_EQ(ContentHasher::hash("\xFF\xFE").size(), 64U);
}

// Each byte becomes two lowercase digits, high nibble first: 0x0F gives "0f" and 0xAB gives "ab".
// No bytes give an empty string.
TEST(HexEncode, HighNibbleFirstLowercase) {
  std::vector<std::uint8_t> bytes{0x00, 0x01, 0x0F, 0x10, 0xAB, 0xFF};
  EXPECT_EQ(hex::encode(bytes), "00010f10abff");
  EXPECT_EQ(hex::encode({}), "");
}

}  // namespace
}  // namespace tavrin::pipeline
