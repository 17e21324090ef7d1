// The stored form of an embedding vector: each component as its 4-byte IEEE-754 value in
// little-endian order, no header, no padding. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tavrin::storage::models {

// 4 × n bytes for n components (an empty vector gives an empty blob).
std::vector<std::byte> encode_embedding(std::span<const float> vector);

// Reads the blob in 4-byte groups; one to three trailing bytes are ignored.
std::vector<float> decode_embedding(std::span<const std::byte> blob);

}  // namespace tavrin::storage::models
