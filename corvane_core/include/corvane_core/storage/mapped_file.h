// A file mapped whole, read-write and shared, that can only grow. Its space is allocated
// on disk when it grows, so a full disk is a failed growth rather than a fault on a later
// write through the mapping. A failed growth leaves the old mapping in place.
// Owns the descriptor and the mapping; single-threaded (MmapStorage locks around it). A
// default-constructed object stands for a file that does not exist yet: no descriptor,
// length 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "corvane_core/io/io_error.h"

namespace corvane_core::storage {

class MappedFile {
 public:
  // Opens the file read-write, creating it when missing (0666 before the process mask)
  // and never truncating it. An empty file first gets `initial_length` zero bytes.
  static io::IoResult<MappedFile> open(const std::filesystem::path& path, std::uint64_t initial_length);
  // Opens and maps an existing file read-write as it is: nothing is created, allocated or
  // written. A missing file is NotFound; an empty one is open but not mapped.
  static io::IoResult<MappedFile> open_existing(const std::filesystem::path& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::uint8_t* data() const { return data_; }
  std::uint64_t length() const { return length_; }
  bool is_open() const { return fd_ >= 0; }

  // Writes every changed page of the mapping to the file and waits for it.
  io::IoResult<void> sync();
  // Extends the file with zeros to `new_length` (larger than the current length) and maps
  // it again. On failure the old mapping stays valid.
  io::IoResult<void> grow(std::uint64_t new_length);

 private:
  // `flags` adds to O_RDWR (O_CREAT or nothing).
  static io::IoResult<MappedFile> open_with(const std::filesystem::path& path, int flags,
                                            std::uint64_t initial_length);
  MappedFile(int fd, std::uint8_t* data, std::uint64_t length) : fd_(fd), data_(data), length_(length) {}

  int fd_ = -1;
  std::uint8_t* data_ = nullptr;
  std::uint64_t length_ = 0;
};

}  // namespace corvane_core::storage
