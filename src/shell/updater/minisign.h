// Minisign signatures, checked with libsodium: a public key file as the build carries it,
// and the verification of a downloaded file against its ".minisig" text. Only prehashed
// signatures ("ED": Ed25519 over the file's BLAKE2b-512) are accepted; the trusted
// comment is returned only after its own signature verifies with the same key. Pure
// functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

namespace tavrin::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};

  // Reads the key from the Base64 text of a whole minisign public-key file (its two
  // lines: "untrusted comment: …" and the key itself), the 152-character form the build
  // setting holds. Errors name what is wrong.
  static Result<MinisignKey> parse(std::string_view base64_key_file);
  // Reads the key line itself (the second line of the file, 56 Base64 characters).
  static Result<MinisignKey> parse_key_line(std::string_view key_line);
};

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks `data` against `signature_file` (the text of a ".minisig" file) with `key`.
// Returns the trusted comment (the third line after "trusted comment: ") once both the
// signature and the trusted comment's global signature verify; otherwise an error text
// ("the signature does not match the package", "the package was signed with another key
// (…)", "the trusted comment's signature does not verify", "legacy signatures are not
// accepted …", "malformed signature: …").
Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data);

}  // namespace tavrin::updater
