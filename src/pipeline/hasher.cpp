#include "pipeline/hasher.h"

#include <openssl/evp.h>

#include <array>

#include "logging.h"

namespace tavrin::pipeline {

std::string hex::encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

std::string ContentHasher::hash(std::string_view text) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // SHA-256 from the default provider cannot fail short of memory exhaustion; a key that
  // silently differed would make every post look changed, so stop instead.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    logging::fatal("SHA-256 digest failed");
  }
  return hex::encode(std::span(digest.data(), length));
}

}  // namespace tavrin::pipeline
