/*
 * POSIX file access returning IoResult errors. FileWriter buffers writes and keeps the first
 * failure, which it reports at flush, sync or close. AtomicFileWriter writes to a temporary file
 * next to the target, then syncs it, renames it over the target and syncs the directory; if commit
 * never succeeds, the temporary file is removed. FileReader reads at its own position with pread
 * through a small cached window. read_file and FileContents load whole files, FileContents by
 * mapping them and falling back to a copy.
 */
#include "corvane_core/io/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace corvane_core::io {

namespace {

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
tl::unexpected<IoError> last_error() { return tl::unexpected(IoError::from_errno(errno)); }

// Retries an open that a signal interrupted. O_CLOEXEC keeps the descriptor out of exec'd
// children, and mode 0666 (less the umask) applies only when the file is created.
IoResult<int> open_file(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  return fd;
}

// The length comes from fstat at this moment; a reader sees later growth only through
// refresh_length.
IoResult<std::uint64_t> length_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return last_error();
  return static_cast<std::uint64_t>(status.st_size);
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

struct OpenedFile {
  int fd;
  std::uint64_t length;
};

// Opens the file read-only with its length at this moment; nothing stays open on failure.
IoResult<OpenedFile> open_for_reading(const std::filesystem::path& path) {
  auto fd = open_file(path, O_RDONLY);
  if (!fd) return tl::unexpected(fd.error());
  auto length = length_of(*fd);
  if (!length) {
    close_quietly(*fd);
    return tl::unexpected(length.error());
  }
  return OpenedFile{*fd, *length};
}

// Unique among the writers of this process; a leftover from a crash is never reused.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  // The counter is shared by every thread and combined with the pid. Example: target "a.graph" in
  // process 4321 gets "a.graph.tmp.4321.0" on the first call and "a.graph.tmp.4321.1" on the next.
  static std::atomic<std::uint64_t> sequence{0};
  std::string name = target.filename().string();
  name += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1));
  return target.parent_path() / name;
}

// An empty path means the target had no directory part, so the current directory is synced. errno
// is saved before close can overwrite it.
IoResult<void> sync_directory(const std::filesystem::path& directory) {
  auto fd = open_file(directory.empty() ? std::filesystem::path(".") : directory, O_RDONLY | O_DIRECTORY);
  if (!fd) return tl::unexpected(fd.error());
  const int result = ::fsync(*fd);
  const int error_number = errno;
  ::close(*fd);
  // Some file systems cannot sync a directory; the rename itself has happened.
  if (result != 0 && error_number != EINVAL) return tl::unexpected(IoError::from_errno(error_number));
  return {};
}

}  // namespace

// ---- FileWriter ----------------------------------------------------------------------

FileWriter::FileWriter(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size == 0 ? 1 : buffer_size) {}

// The source is left with fd -1 and an empty buffer count, so its destructor neither writes nor
// closes.
FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      failure_(std::move(other.failure_)) {}

// Flushes and closes the current file before taking over; any error from that close is dropped.
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

// Flushes and closes, but any error is lost; call close() first to see it.
FileWriter::~FileWriter() {
  if (fd_ >= 0) (void)close();
}

// O_TRUNC empties an existing file.
IoResult<FileWriter> FileWriter::create(const std::filesystem::path& path, std::size_t buffer_size) {
  return open_file(path, O_WRONLY | O_CREAT | O_TRUNC).map([&](int fd) { return FileWriter(fd, buffer_size); });
}

// With O_APPEND every write lands at the current end of the file.
IoResult<FileWriter> FileWriter::open_append(const std::filesystem::path& path, std::size_t buffer_size) {
  return open_file(path, O_WRONLY | O_CREAT | O_APPEND).map([&](int fd) { return FileWriter(fd, buffer_size); });
}

// Loops until all bytes are written, continuing after short writes and retrying on EINTR. A
// zero-byte write is treated as a failure so the loop cannot spin. The first failure is kept in
// failure_ and stops every later write.
void FileWriter::write_out(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0 && !failure_) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      failure_ = IoError::from_errno(errno);
    } else if (written == 0) {
      failure_ = IoError(IoErrorKind::Other, "failed to write whole buffer");
    } else {
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
  }
}

// Once failure_ is set, data is dropped silently until flush, sync or close reports the error.
// Example with an 8-byte buffer holding 6 bytes: a 4-byte write flushes the 6 and buffers the 4,
// while a 10-byte write flushes the 6 and goes straight to the file.
void FileWriter::write_raw(const void* data, std::size_t size) {
  if (failure_ || fd_ < 0) {
    if (!failure_) failure_ = IoError::from_errno(EBADF);
    return;
  }
  if (used_ + size <= buffer_.size()) {
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  write_out(buffer_.data(), used_);
  used_ = 0;
  if (size >= buffer_.size()) {
    write_out(data, size);
  } else {
    std::memcpy(buffer_.data(), data, size);
    used_ = size;
  }
}

// used_ is reset even on failure, so buffered bytes are discarded rather than retried.
IoResult<void> FileWriter::flush() {
  if (fd_ < 0 && !failure_) failure_ = IoError::from_errno(EBADF);
  if (!failure_ && used_ > 0) write_out(buffer_.data(), used_);
  used_ = 0;
  if (failure_) return tl::unexpected(*failure_);
  return {};
}

// fdatasync makes the written data and the file size durable, though not every piece of metadata.
IoResult<void> FileWriter::sync() {
  if (auto flushed = flush(); !flushed) return flushed;
  if (::fdatasync(fd_) != 0) {
    failure_ = IoError::from_errno(errno);
    return tl::unexpected(*failure_);
  }
  return {};
}

// fd_ becomes -1 before the result is checked, so the descriptor is never closed twice. A close
// error is reported only when the flush succeeded, and EINTR counts as closed.
IoResult<void> FileWriter::close() {
  auto flushed = flush();
  if (fd_ >= 0) {
    const int result = ::close(std::exchange(fd_, -1));
    if (result != 0 && flushed && errno != EINTR) return last_error();
  }
  return flushed;
}

// The length on disk, which leaves out bytes still waiting in the buffer.
IoResult<std::uint64_t> FileWriter::file_length() const {
  if (fd_ < 0) return tl::unexpected(IoError::from_errno(EBADF));
  return length_of(fd_);
}

// Flushes first so that buffered bytes reach the file before the cut, not after it.
IoResult<void> FileWriter::truncate(std::uint64_t length) {
  if (auto flushed = flush(); !flushed) return flushed;
  int result;
  do {
    result = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return last_error();
  return {};
}

// ---- AtomicFileWriter ----------------------------------------------------------------

IoResult<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& target, std::size_t buffer_size) {
  // The temporary file sits in the target's directory because rename replaces a file atomically
  // only within one file system.
  std::filesystem::path temporary = temporary_name(target);
  auto writer = FileWriter::create(temporary, buffer_size);
  if (!writer) return tl::unexpected(writer.error());
  return AtomicFileWriter(std::move(*writer), target, std::move(temporary));
}

// The source is marked committed so its destructor neither closes nor unlinks anything.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : writer_(std::move(other.writer_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      committed_(std::exchange(other.committed_, true)) {}

// An uncommitted writer, whether commit was never called or it failed, deletes its temporary file
// and leaves the target untouched.
AtomicFileWriter::~AtomicFileWriter() {
  if (!committed_ && !temporary_.empty()) {
    (void)writer_.close();
    ::unlink(temporary_.c_str());
  }
}

// The order matters: sync the data, close, rename, then sync the directory so the rename itself
// survives a crash. If only the directory sync fails, committed_ is already true and the new
// target stays in place while the error is returned.
IoResult<void> AtomicFileWriter::commit() {
  auto result = writer_.sync().and_then([&] { return writer_.close(); });
  if (result && ::rename(temporary_.c_str(), target_.c_str()) != 0) result = last_error();
  if (!result) return result;  // the destructor removes the temporary file
  committed_ = true;
  return sync_directory(target_.parent_path());
}

// ---- FileReader ----------------------------------------------------------------------

FileReader::FileReader(int fd, std::uint64_t length, std::size_t buffer_size)
    : fd_(fd), length_(length), buffer_(buffer_size == 0 ? 1 : buffer_size) {}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      length_(other.length_),
      position_(other.position_),
      buffer_(std::move(other.buffer_)),
      buffer_start_(other.buffer_start_),
      buffer_filled_(std::exchange(other.buffer_filled_, 0)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    close_quietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
    length_ = other.length_;
    position_ = other.position_;
    buffer_ = std::move(other.buffer_);
    buffer_start_ = other.buffer_start_;
    buffer_filled_ = std::exchange(other.buffer_filled_, 0);
  }
  return *this;
}

FileReader::~FileReader() { close_quietly(fd_); }

IoResult<FileReader> FileReader::open(const std::filesystem::path& path, std::size_t buffer_size) {
  return open_for_reading(path).map([&](OpenedFile file) { return FileReader(file.fd, file.length, buffer_size); });
}

// Used after the file grows, such as from appends. Dropping the window forces the next read to
// fetch fresh bytes.
IoResult<void> FileReader::refresh_length() {
  return length_of(fd_).map([&](std::uint64_t length) {
    length_ = length;
    buffer_filled_ = 0;  // the buffered bytes may predate the new data
  });
}

// No range check here; a later read or skip past the end reports unexpected EOF.
void FileReader::seek(std::uint64_t position) { position_ = position; }

IoResult<void> FileReader::skip(std::uint64_t size) {
  if (size > remaining()) return tl::unexpected(IoError::unexpected_eof());
  position_ += size;
  return {};
}

// The up-front length check means only a file that shrank can end a read early. position_ moves
// only on success, so a failed read leaves it where it was. Example with a 4096-byte buffer:
// reading 10 bytes at 100 fills the window 100..4195, then copies from it.
IoResult<void> FileReader::read_raw(void* out, std::size_t size) {
  if (size > remaining()) return tl::unexpected(IoError::unexpected_eof());
  auto* dst = static_cast<std::uint8_t*>(out);
  std::uint64_t at = position_;
  while (size > 0) {
    if (at >= buffer_start_ && at < buffer_start_ + buffer_filled_) {
      const std::size_t offset = static_cast<std::size_t>(at - buffer_start_);
      const std::size_t take = std::min(size, buffer_filled_ - offset);
      std::memcpy(dst, buffer_.data() + offset, take);
      dst += take;
      at += take;
      size -= take;
      continue;
    }
    // Large reads go straight into the destination; small ones refill the buffer.
    const bool direct = size >= buffer_.size();
    std::uint8_t* into = direct ? dst : buffer_.data();
    const std::size_t want = direct ? size : buffer_.size();
    // pread reads at an explicit offset and leaves the descriptor's own file offset alone.
    const ssize_t got = ::pread(fd_, into, want, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return tl::unexpected(IoError::unexpected_eof());  // the file shrank
    if (direct) {
      dst += got;
      at += static_cast<std::uint64_t>(got);
      size -= static_cast<std::size_t>(got);
    } else {
      buffer_start_ = at;
      buffer_filled_ = static_cast<std::size_t>(got);
    }
  }
  position_ = at;
  return {};
}

// ---- whole files and directories -----------------------------------------------------

IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  auto reader = FileReader::open(path, 1);  // a one-byte buffer: every read goes straight in
  if (!reader) return tl::unexpected(reader.error());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader->length()));
  return reader->get_bytes(bytes).map([&] { return std::move(bytes); });
}

// The private read-only mapping is filled in advance by MAP_POPULATE. The descriptor is closed
// right after mmap because the mapping stays valid without it. An empty file gets no mapping,
// since mmap cannot map zero bytes. Shared ownership lets callers keep the bytes alive for as long
// as they use them.
IoResult<std::shared_ptr<const FileContents>> FileContents::open(const std::filesystem::path& path) {
  auto file = open_for_reading(path);
  if (!file) return tl::unexpected(file.error());
  std::shared_ptr<FileContents> contents(new FileContents());
  const auto length = static_cast<std::size_t>(file->length);
  void* mapping = length == 0 ? MAP_FAILED : ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file->fd, 0);
  close_quietly(file->fd);
  if (length == 0) return contents;
  if (mapping != MAP_FAILED) {
    contents->mapping_ = mapping;
    contents->data_ = static_cast<const std::uint8_t*>(mapping);
    contents->size_ = length;
    return contents;
  }
  // Some file systems cannot map files; a renamed-over file read here is just as whole.
  auto bytes = read_file(path);
  if (!bytes) return tl::unexpected(bytes.error());
  contents->copy_ = std::move(*bytes);
  contents->data_ = contents->copy_.data();
  contents->size_ = contents->copy_.size();
  return contents;
}

// Unmaps only a real mapping; a copied file's bytes go away with copy_.
FileContents::~FileContents() {
  if (mapping_) ::munmap(mapping_, size_);
}

// Directories that already exist are not an error.
IoResult<void> create_directory_tree(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return tl::unexpected(IoError::from_errno(error.value()));
  return {};
}

}  // namespace corvane_core::io
