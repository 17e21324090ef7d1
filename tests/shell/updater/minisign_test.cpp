// Minisign verification against signatures made by libsodium (the way the minisign tool
// signs) and by Debian's minisign tool itself, and every way a signature must fail.
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/minisign_signer.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/update_fixture.h"

namespace tavrin::updater {
namespace {

using testing::MinisignSigner;

// The tests rely on the installed minisign tool at this path.
constexpr const char* kMinisign = "/usr/bin/minisign";
// The package is a text line plus 5000 bytes of 0x7f, so byte 100 lies in that run.
const std::string kPackage = "the new program's bytes\n" + std::string(5000, '\x7f');
const std::string kComment = "tavrin 0.5.0 linux-x86_64";

void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A key pair and signatures made by the minisign tool, unencrypted, in a directory.
class MinisignTool {
 public:
  // Runs after `dir_` is constructed, so the key files land in the fresh directory; `-W` leaves
  // the secret key without a password.
  MinisignTool() {
    EXPECT_TRUE(std::filesystem::exists(kMinisign)) << "minisign is not installed (scripts/packages.txt)";
    auto generated = testing::run_process({kMinisign, "-G", "-W", "-p", pub().string(), "-s", sec().string()});
    EXPECT_EQ(generated.exit_code, 0) << generated.out << generated.err;
  }
  std::filesystem::path pub() const { return dir_ / "minisign.pub"; }
  std::filesystem::path sec() const { return dir_ / "minisign.key"; }
  std::string public_key_setting() const { return testing::base64(testing::read_bytes(pub())); }

  // Signs through a file in the tool's directory and returns the signature file's bytes; `-l` asks
  // the tool for a legacy signature.
  std::string sign(std::string_view data, const std::string& comment, bool legacy = false) {
    write(dir_ / "package", data);
    std::vector<std::string> argv{kMinisign, "-S", "-s", sec().string(), "-m", (dir_ / "package").string(),
                                  "-x", (dir_ / "package.minisig").string(), "-t", comment};
    if (legacy) argv.push_back("-l");
    auto signed_ = testing::run_process(argv);
    EXPECT_EQ(signed_.exit_code, 0) << signed_.out << signed_.err;
    return testing::read_bytes(dir_ / "package.minisig");
  }

  // Whether the tool accepts `signature` for `data` with `key_line` (prehashed only).
  bool verifies(std::string_view data, std::string_view signature, const std::string& key_line) {
    write(dir_ / "check", data);
    write(dir_ / "check.minisig", signature);
    return testing::run_process({kMinisign, "-V", "-H", "-q", "-P", key_line, "-m", (dir_ / "check").string(), "-x",
                                 (dir_ / "check.minisig").string()})
               .exit_code == 0;
  }

 private:
  // The key pair and scratch files exist only as long as this object.
  testing::TempDir dir_;
};

// Returns the second line of a public-key file, the line between the first and second newline,
// which `-P` takes.
std::string key_line(const std::string& public_key_file) {
  auto start = public_key_file.find('\n') + 1;
  return public_key_file.substr(start, public_key_file.find('\n', start) - start);
}

MinisignKey parse_key(const std::string& setting) {
  auto key = MinisignKey::parse(setting);
  EXPECT_TRUE(key.has_value()) << key.error();
  // On a parse failure the test reports it and goes on with an empty key, so the later checks fail
  // with their own messages.
  return key.value_or(MinisignKey{});
}

// The tool prints the id as a little-endian number without leading zeros.
TEST(Minisign, KeyIdsReadAsTheToolPrintsThem) {
  // The 8 ID bytes are read little-endian: EF CD AB 89 67 45 23 F1 becomes F123456789ABCDEF. 01 …
  // 0A becomes 0A00000000000001, printed without its leading zero. 10 0 … 0 becomes plain "10".
  EXPECT_EQ(key_id_text({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1}), "F123456789ABCDEF");
  EXPECT_EQ(key_id_text({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}), "A00000000000001");
  EXPECT_EQ(key_id_text({0x10, 0, 0, 0, 0, 0, 0, 0}), "10");
}

TEST(Minisign, TheToolsKeyFileIsTheSettingsFormAndItsIdMatches) {
  MinisignTool tool;
  auto file = testing::read_bytes(tool.pub());
  auto setting = tool.public_key_setting();
  // The setting is the Base64 of the tool's whole public-key file.
  EXPECT_EQ(setting.size(), 152u);
  auto key = parse_key(setting);
  // "untrusted comment: minisign public key {ID}"
  EXPECT_EQ(file.substr(0, file.find('\n')), "untrusted comment: minisign public key " + key_id_text(key.key_id));
}

TEST(Minisign, SignaturesOfTheToolAndOfLibsodiumVerifyAndGiveTheTrustedComment) {
  MinisignTool tool;
  auto tool_key = parse_key(tool.public_key_setting());
  auto by_tool = verify_minisign(tool_key, tool.sign(kPackage, kComment), kPackage);
  ASSERT_TRUE(by_tool.has_value()) << by_tool.error();
  EXPECT_EQ(*by_tool, kComment);

  MinisignSigner signer;
  auto signature = signer.sign(kPackage, kComment);
  auto by_signer = verify_minisign(parse_key(signer.public_key_setting()), signature, kPackage);
  ASSERT_TRUE(by_signer.has_value()) << by_signer.error();
  EXPECT_EQ(*by_signer, kComment);
  // The reference tool agrees with the test signer's format.
  EXPECT_TRUE(tool.verifies(kPackage, signature, key_line(signer.public_key_file())));
  EXPECT_FALSE(tool.verifies(kPackage + "x", signature, key_line(signer.public_key_file())));
  // Windows line ends are read too.
  std::string crlf;
  // Turns each LF into CRLF; the CRLF signature must still verify.
  for (char c : signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_minisign(parse_key(signer.public_key_setting()), crlf, kPackage).has_value());
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  // Fails the test when `from` is absent, since the text would then come back unchanged and the
  // case would test nothing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Minisign, EveryForgeryAndDamageIsRefusedWithItsReason) {
  MinisignTool tool;
  MinisignSigner signer;
  MinisignSigner other;
  auto key = parse_key(signer.public_key_setting());
  auto good = signer.sign(kPackage, kComment);
  std::string flipped = kPackage;
  // Flipping the lowest bit of a single byte is enough to break the signature.
  flipped[100] ^= 0x01;
  // Returns the first `keep` lines of the good signature, each with its newline.
  auto lines_of_good = [&](int keep) {
    std::string out;
    std::size_t at = 0;
    for (int i = 0; i < keep; ++i) {
      auto end = good.find('\n', at);
      out += good.substr(at, end + 1 - at);
      at = end + 1;
    }
    return out;
  };
  // Takes the second line, the signature line, with its newline.
  auto signature_line = lines_of_good(2).substr(lines_of_good(1).size());

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;
  };
  // The error order shows what is checked first. Line count and each line's form are checked
  // before the key ID, and the key ID before the signature. The trusted comment is checked against
  // its own signature, so editing or emptying it fails even when the package matches. Forty Base64
  // characters decode to 30 bytes, the length named in the truncation error.
  std::vector<Case> cases{
      {"a flipped byte", good, flipped, "the signature does not match the package"},
      {"another key", other.sign(kPackage, kComment), kPackage,
       "the package was signed with another key (key ID " + key_id_text(other.key_id()) + " instead of " +
           key_id_text(signer.key_id()) + ")"},
      {"another key of the tool", tool.sign(kPackage, kComment), kPackage,
       "the package was signed with another key (key ID " +
           key_id_text(parse_key(tool.public_key_setting()).key_id) + " instead of " + key_id_text(signer.key_id()) +
           ")"},
      {"a tampered trusted comment", replaced(good, "tavrin 0.5.0", "tavrin 0.6.0"), kPackage,
       "the trusted comment's signature does not verify"},
      {"an emptied trusted comment", replaced(good, "trusted comment: " + kComment, "trusted comment: "), kPackage,
       "the trusted comment's signature does not verify"},
      {"a legacy signature", signer.sign(kPackage, kComment, false), kPackage,
       "legacy signatures are not accepted (the package must be signed prehashed)"},
      {"only two lines", lines_of_good(2), kPackage, "malformed signature: 2 lines instead of 4"},
      {"a truncated signature line",
       replaced(good, signature_line, signature_line.substr(0, 40) + "\n"), kPackage,
       "malformed signature: the signature line holds 30 bytes instead of 74"},
      {"a signature cut off in its last line", good.substr(0, good.size() - 40), kPackage,
       "malformed signature: the trusted comment's signature line"},
      {"a damaged signature line", replaced(good, signature_line, "*" + signature_line.substr(1)), kPackage,
       "malformed signature: the signature line is not valid Base64"},
      {"no untrusted comment", replaced(good, "untrusted comment:", "comment:"), kPackage,
       "malformed signature: the first line is not an untrusted comment"},
      {"an empty text", "", kPackage, "malformed signature: 0 lines instead of 4"},
  };
  for (const auto& c : cases) {
    auto result = verify_minisign(key, c.signature, c.data);
    // Every case must fail, and with exactly its own message.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }

  // The tool's legacy signature, checked with the tool's own key: only the format refuses it.
  auto legacy = verify_minisign(parse_key(tool.public_key_setting()), tool.sign(kPackage, kComment, true), kPackage);
  ASSERT_FALSE(legacy.has_value());
  EXPECT_EQ(legacy.error(), "legacy signatures are not accepted (the package must be signed prehashed)");
}

TEST(Minisign, KeySettingsThatAreNotAKeyFileAreRefused) {
  MinisignSigner signer;
  auto file = signer.public_key_file();
  struct Case {
    std::string setting;
    std::string error;
  };
  // A setting must be the Base64 of a whole key file, with a comment line before the key line; the
  // key line alone is refused. A 41-character key line is not valid Base64. Forty-two bytes have
  // the right length but not an Ed25519 key's algorithm bytes. For 30 bytes the length error is
  // reported even though those bytes are not Ed25519 either, so length is checked before
  // algorithm.
  for (const auto& c : std::vector<Case>{
           {"", "the public key setting is not a minisign public-key file"},
           {"not base64!", "the public key setting is not valid Base64"},
           {testing::base64(key_line(file)), "the public key setting is not a minisign public-key file"},
           {testing::base64("untrusted comment: x\n" + key_line(file).substr(0, 41) + "\n"),
            "the key is not valid Base64"},
           {testing::base64("untrusted comment: x\n" + testing::base64(std::string(42, 'E')) + "\n"),
            "the key is not an Ed25519 key"},
           {testing::base64("untrusted comment: x\n" + testing::base64(std::string(30, 'E')) + "\n"),
            "the key holds 30 bytes instead of 42"},
       }) {
    auto key = MinisignKey::parse(c.setting);
    ASSERT_FALSE(key.has_value()) << c.setting;
    EXPECT_EQ(key.error(), c.error) << c.setting;
  }
}

}  // namespace
}  // namespace tavrin::updater
