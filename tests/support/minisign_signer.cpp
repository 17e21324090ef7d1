/*
 * Holds an Ed25519 key pair and a random 8-byte key id made with libsodium, and writes the
 * public-key file and detached signatures as minisign text, Base64-encoded through base64. sign
 * signs either the data or its BLAKE2b-512 hash, then signs that signature together with the
 * trusted comment, so the comment is bound to the signature.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace tavrin::testing {

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts the NUL: 42 bytes give 56 characters plus the NUL, and the
  // resize drops that 57th byte.
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

MinisignSigner::MinisignSigner() {
  // Every libsodium call below needs sodium_init to have succeeded first.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_file() const {
  std::string key = "Ed";
  // The key blob is the two-byte algorithm tag, the 8-byte id and the 32-byte public key, 42 bytes
  // in all.
  key.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  key.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  std::string id_text;
  // The id is written last byte first, as uppercase hex.
  for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) {
    static const char* digits = "0123456789ABCDEF";
    id_text += digits[*it >> 4];
    id_text += digits[*it & 15];
  }
  return "untrusted comment: minisign public key " + id_text + "\n" + base64(key) + "\n";
}

std::string MinisignSigner::public_key_setting() const { return base64(public_key_file()); }

std::string MinisignSigner::sign(std::string_view data, std::string_view trusted_comment, bool prehashed) const {
  std::vector<unsigned char> message(data.begin(), data.end());
  if (prehashed) {
    message.assign(crypto_generichash_BYTES_MAX, 0);
    crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
  }
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());

  // The global signature covers the 64 signature bytes followed by the trusted comment's bytes.
  std::vector<unsigned char> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());

  // Tag, key id and signature make 74 bytes, which encode to 100 Base64 characters.
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  line.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  return "untrusted comment: signature from the test key\n" + base64(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
}

}  // namespace tavrin::testing
