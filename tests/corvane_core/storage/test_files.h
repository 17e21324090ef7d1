// File helpers of the storage tests: whole-file reads and writes, and payload-log records
// built byte by byte (independently of the store that writes them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "corvane_core/io/codec.h"
#include "corvane_core/io/file.h"

namespace corvane_core::storage::testing {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) { return *io::read_file(path); }

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> store_record(std::uint64_t id, std::string_view text) {
  io::ByteWriter writer;
  writer.put_u8(1);
  writer.put_u64(id);
  writer.put_u32(static_cast<std::uint32_t>(text.size()));
  writer.write_raw(text.data(), text.size());
  return writer.take();
}

inline std::vector<std::uint8_t> delete_record(std::uint64_t id) {
  io::ByteWriter writer;
  writer.put_u8(2);
  writer.put_u64(id);
  return writer.take();
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace corvane_core::storage::testing
