/*
 * Converts embedding vectors to and from their stored blob. Encoding writes each float's bit
 * pattern low byte first, and decoding reassembles the same shifts, so the bytes do not depend on
 * the host's byte order.
 */
#include "storage/models/embedding_blob.h"

#include <bit>
#include <cstdint>

namespace tavrin::storage::models {

std::vector<std::byte> encode_embedding(std::span<const float> vector) {
  std::vector<std::byte> blob(vector.size() * 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    auto bits = std::bit_cast<std::uint32_t>(vector[i]);
    for (int b = 0; b < 4; ++b) blob[i * 4 + b] = std::byte((bits >> (8 * b)) & 0xFF);
  }
  return blob;
}

std::vector<float> decode_embedding(std::span<const std::byte> blob) {
  std::vector<float> vector(blob.size() / 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    std::uint32_t bits = 0;
    // Byte b supplies bits 8b to 8b+7, mirroring the encoder.
    for (int b = 0; b < 4; ++b) bits |= std::uint32_t(blob[i * 4 + b]) << (8 * b);
    vector[i] = std::bit_cast<float>(bits);
  }
  return vector;
}

}  // namespace tavrin::storage::models
