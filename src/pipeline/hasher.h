// The change-detection key of a text: `ContentHasher::hash` gives the SHA-256 digest of the
// text's bytes as 64 lowercase hexadecimal characters. Equal keys mean equal bytes; no
// normalisation (trimming, case, line endings) takes place. Stateless; safe from any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::pipeline {

namespace hex {

// Two lowercase hexadecimal digits per byte, high nibble first.
std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace hex

class ContentHasher {
 public:
  static std::string hash(std::string_view text);
};

}  // namespace tavrin::pipeline
