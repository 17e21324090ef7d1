// A minisign key pair made with libsodium, signing the way the minisign tool does: a test
// stand-in for the maker's release key. Signatures can be prehashed ("ED", what releases
// use) or legacy ("Ed"), with any trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::testing {

class MinisignSigner {
 public:
  // A fresh random key pair.
  MinisignSigner();

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  // The public-key file's two lines, and the Base64 text of that file (the build setting).
  std::string public_key_file() const;
  std::string public_key_setting() const;

  // The ".minisig" text for `data`.
  std::string sign(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// Base64 (original alphabet, padded) of `bytes`.
std::string base64(std::string_view bytes);

}  // namespace tavrin::testing
