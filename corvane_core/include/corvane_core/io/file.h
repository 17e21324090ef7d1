// Buffered file access for the engine's files, on top of the byte codec.
//
// - `FileWriter`: an encoder that writes through a buffer (8 KiB unless stated) to a file
//   it creates or appends to. Write failures are sticky: the first one is kept and
//   reported by `flush`, `sync` and `close`, so an encoder can write many values and check
//   once at the end, the last buffered bytes included.
// - `AtomicFileWriter`: writes a whole file under a temporary name in the same directory;
//   `commit` flushes it, syncs it to disk and renames it over the target, so a reader
//   sees either the old file or the complete new one, never a torn one.
// - `FileReader`: a decoder that reads through a buffer, with positioned reads; every
//   read is checked against the file length taken at open (or at `refresh_length`).
// - `FileContents`: a whole file's bytes, mapped read-only from the page cache (no copy
//   and no fresh memory to fault in), or read into memory where mapping is not possible.
//
// Each object is single-threaded; callers lock around shared instances.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "corvane_core/io/codec.h"

namespace corvane_core::io {

inline constexpr std::size_t kDefaultBufferSize = 8 * 1024;

class FileWriter : public LeEncoder<FileWriter> {
 public:
  // Creates the file or truncates it (permission bits 0666 before the process mask).
  static IoResult<FileWriter> create(const std::filesystem::path& path,
                                     std::size_t buffer_size = kDefaultBufferSize);
  // Opens the file for appending, creating it when missing (0666 before the mask).
  static IoResult<FileWriter> open_append(const std::filesystem::path& path,
                                          std::size_t buffer_size = kDefaultBufferSize);

  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  // Writes out what is buffered (errors ignored) and closes the file.
  ~FileWriter();

  // Buffers or writes `size` bytes; a failure is kept for `flush`/`close`.
  void write_raw(const void* data, std::size_t size);
  // Writes out the buffer. Returns the first failure since the writer was opened.
  IoResult<void> flush();
  // `flush`, then synchronises the file's data to disk.
  IoResult<void> sync();
  // `flush`, then closes the file; the writer is unusable afterwards.
  IoResult<void> close();
  // The file's current length on disk (buffered bytes not included).
  IoResult<std::uint64_t> file_length() const;
  // `flush`, then cuts the file to `length` bytes; appending goes on from there.
  IoResult<void> truncate(std::uint64_t length);

 private:
  FileWriter(int fd, std::size_t buffer_size);
  void write_out(const void* data, std::size_t size);

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::optional<IoError> failure_;
};

class AtomicFileWriter : public LeEncoder<AtomicFileWriter> {
 public:
  static IoResult<AtomicFileWriter> create(const std::filesystem::path& target,
                                           std::size_t buffer_size = kDefaultBufferSize);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Without a successful `commit` the temporary file is removed and the target is untouched.
  ~AtomicFileWriter();

  void write_raw(const void* data, std::size_t size) { writer_.write_raw(data, size); }
  // Flushes, syncs and closes the temporary file, renames it over the target and syncs
  // the directory. On failure the temporary file is removed and the target is untouched.
  IoResult<void> commit();

 private:
  AtomicFileWriter(FileWriter writer, std::filesystem::path target, std::filesystem::path temporary)
      : writer_(std::move(writer)), target_(std::move(target)), temporary_(std::move(temporary)) {}

  FileWriter writer_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

class FileReader : public LeDecoder<FileReader> {
 public:
  // Opens the file for reading; a missing file is kind NotFound.
  static IoResult<FileReader> open(const std::filesystem::path& path,
                                   std::size_t buffer_size = kDefaultBufferSize);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Reads exactly `size` bytes; fails without consuming anything when fewer remain.
  IoResult<void> read_raw(void* out, std::size_t size);
  IoResult<void> skip(std::uint64_t size);
  // Moves to an absolute position; a position past the end is allowed (reads then fail).
  void seek(std::uint64_t position);
  std::uint64_t position() const { return position_; }
  std::uint64_t length() const { return length_; }
  std::uint64_t remaining() const { return position_ < length_ ? length_ - position_ : 0; }
  // Takes the file's length again (after someone appended to it).
  IoResult<void> refresh_length();

 private:
  FileReader(int fd, std::uint64_t length, std::size_t buffer_size);

  int fd_ = -1;
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;        // logical read position
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_start_ = 0;    // file position of buffer_[0]
  std::size_t buffer_filled_ = 0;
};

// The whole file in memory (its length at opening); a missing file is kind NotFound.
IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// A whole file's bytes (its length at opening), immutable and safe to share between
// threads. A mapping stays valid when the file is replaced by renaming another over it
// (as `AtomicFileWriter` does) or removed; a file truncated in place by someone else
// would fault on access, which is why only the engine's own index files are mapped.
class FileContents {
 public:
  // Maps the file with every page loaded, or reads it when the file system cannot map
  // it. A missing file is kind NotFound.
  static IoResult<std::shared_ptr<const FileContents>> open(const std::filesystem::path& path);

  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;
  ~FileContents();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  FileContents() = default;

  void* mapping_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::uint8_t> copy_;  // when not mapped
};

// Creates the directory and its missing parents (0777 before the process mask).
IoResult<void> create_directory_tree(const std::filesystem::path& path);

}  // namespace corvane_core::io
