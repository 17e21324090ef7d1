/*
 * Checks minisign signatures with libsodium. A public key arrives as a Base64-encoded key file
 * whose second line holds the algorithm, key id and Ed25519 public key. `verify_minisign` splits
 * the four-line signature file and accepts only prehashed ("ED") signatures with that key id. It
 * verifies the signature over the data's BLAKE2b-512 digest, then the global signature over that
 * signature plus the trusted comment. Only then does it return the comment.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace tavrin::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// 2 + 8 + 64 = 74 decoded bytes for a signature line, and 2 + 8 + 32 = 42 for a key line below.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;  // algorithm, key id, signature
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kPrehashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

bool sodium_ready() {
  // sodium_init runs once, on the first call, as a static initializer; a failure is kept, and
  // every later call reports it too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Base64 (the original alphabet, padded) decoded, or nullopt when it is not exactly that.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Room for the largest possible result plus slack: 100 characters get 78 bytes, at least the 75
  // they can decode to.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a small text file: "\n" or "\r\n" ends a line, one final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Example: "a\r\nb\n" gives "a" and "b", but "a\n\n" gives "a" and "". A second trailing line
    // break adds an empty line and changes the count the callers check.
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

tl::unexpected<std::string> malformed(std::string_view what) {
  return tl::unexpected(fmt::format("malformed signature: {}", what));
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // Minisign shows the id as a little-endian 64-bit number in hexadecimal, without
  // leading zeros.
  std::uint64_t id = 0;
  // Walks the bytes from last to first so the first byte lands lowest: bytes 01 02 00 00 00 00 00
  // 00 give 0x201, shown as "201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) id = (id << 8) | *it;
  return fmt::format("{:X}", id);
}

Result<MinisignKey> MinisignKey::parse_key_line(std::string_view key_line) {
  auto bytes = decode_base64(key_line);
  if (!bytes) return tl::unexpected(std::string("the key is not valid Base64"));
  if (bytes->size() != kKeyLineBytes) {
    return tl::unexpected(fmt::format("the key holds {} bytes instead of {}", bytes->size(), kKeyLineBytes));
  }
  // Bytes 0–1 name the algorithm, 2–9 hold the key id and 10–41 the public key.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return tl::unexpected(std::string("the key is not an Ed25519 key"));
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.public_key.size(), key.public_key.begin());
  return key;
}

Result<MinisignKey> MinisignKey::parse(std::string_view base64_key_file) {
  if (!sodium_ready()) return tl::unexpected(std::string("the cryptography library failed to start"));
  auto file = decode_base64(base64_key_file);
  if (!file) return tl::unexpected(std::string("the public key setting is not valid Base64"));
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // Exactly two lines: one final line break is allowed, and anything more is refused.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return tl::unexpected(std::string("the public key setting is not a minisign public-key file"));
  }
  return parse_key_line(lines[1]);
}

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data) {
  if (!sodium_ready()) return tl::unexpected(std::string("the cryptography library failed to start"));
  auto lines = lines_of(signature_file);
  if (lines.size() != 4) return malformed(fmt::format("{} lines instead of 4", lines.size()));
  if (!lines[0].starts_with(kUntrustedPrefix)) return malformed("the first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrustedPrefix)) return malformed("the third line is not a trusted comment");

  auto signature = decode_base64(lines[1]);
  if (!signature) return malformed("the signature line is not valid Base64");
  if (signature->size() != kSignatureLineBytes) {
    return malformed(fmt::format("the signature line holds {} bytes instead of {}", signature->size(),
                                 kSignatureLineBytes));
  }
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return malformed("the trusted comment's signature line");

  std::string algorithm(signature->begin(), signature->begin() + 2);
  // "Ed" signs the data itself; only "ED", which signs the BLAKE2b-512 digest of the data, is
  // accepted.
  if (algorithm == "Ed") {
    return tl::unexpected(std::string("legacy signatures are not accepted (the package must be signed prehashed)"));
  }
  if (algorithm != "ED") return malformed("unknown signature algorithm");

  std::array<std::uint8_t, 8> key_id{};
  std::copy_n(signature->begin() + 2, key_id.size(), key_id.begin());
  // Compared before any cryptography, so a key mismatch gets its own message with both ids.
  if (key_id != key.key_id) {
    return tl::unexpected(fmt::format("the package was signed with another key (key ID {} instead of {})",
                                      key_id_text(key_id), key_id_text(key.key_id)));
  }
  const std::uint8_t* sig = signature->data() + 10;

  std::array<std::uint8_t, kPrehashBytes> digest{};
  // Unkeyed BLAKE2b with the maximum 64-byte output, the digest a prehashed signature covers.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                     nullptr, 0);
  if (crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.public_key.data()) != 0) {
    return tl::unexpected(std::string("the signature does not match the package"));
  }

  // The global signature covers the file signature followed by the trusted comment.
  auto comment = lines[2].substr(kTrustedPrefix.size());
  std::vector<std::uint8_t> signed_comment(sig, sig + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return tl::unexpected(std::string("the trusted comment's signature does not verify"));
  }
  // Reached only when both signatures verify.
  return std::string(comment);
}

}  // namespace tavrin::updater
