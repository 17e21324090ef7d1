/*
 * Owns a read-write shared memory mapping of a whole file together with its descriptor. open
 * creates the file and preallocates it when it is empty, while open_existing requires the file to
 * exist. grow extends the file with posix_fallocate and replaces the mapping with a larger one, so
 * pointers from data() taken before a grow are no longer valid. Moves hand over the descriptor and
 * mapping and leave the source empty. The destructor unmaps the file and closes the descriptor.
 */
#include "corvane_core/storage/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace corvane_core::storage {

namespace {

using io::IoError;

tl::unexpected<IoError> system_error(int error_number) { return tl::unexpected(IoError::from_errno(error_number)); }

// Allocates [from, to) of the file; the file's length becomes at least `to`.
io::IoResult<void> allocate(int fd, std::uint64_t from, std::uint64_t to) {
  // Lengths beyond off_t's range fail as EFBIG before the cast can wrap. posix_fallocate returns
  // its error code instead of setting errno, so that code is passed on directly.
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (to > kMaxOffset) return system_error(EFBIG);
  int result;
  do {
    result = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
  } while (result == EINTR);
  if (result != 0) return system_error(result);
  return {};
}

io::IoResult<std::uint8_t*> map(int fd, std::uint64_t length) {
  // Where size_t is narrower than 64 bits, a longer file cannot be mapped, and this is reported as
  // ENOMEM.
  if (length > std::numeric_limits<std::size_t>::max()) return system_error(ENOMEM);
  // MAP_SHARED makes writes through the pointer reach the file. The whole file is mapped from
  // offset 0.
  void* address = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return system_error(errno);
  return static_cast<std::uint8_t*>(address);
}

}  // namespace

io::IoResult<MappedFile> MappedFile::open(const std::filesystem::path& path, std::uint64_t initial_length) {
  return open_with(path, O_CREAT, initial_length);
}

io::IoResult<MappedFile> MappedFile::open_existing(const std::filesystem::path& path) { return open_with(path, 0, 0); }

io::IoResult<MappedFile> MappedFile::open_with(const std::filesystem::path& path, int flags,
                                               std::uint64_t initial_length) {
  int fd;
  // Retries while a signal interrupts open.
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_error(errno);

  // Every failure after a successful open closes the descriptor before returning.
  auto fail = [fd](IoError error) {
    ::close(fd);
    return tl::unexpected(std::move(error));
  };
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(IoError::from_errno(errno));
  auto length = static_cast<std::uint64_t>(status.st_size);
  // Only an empty file is preallocated. A non-empty file keeps its size even if that is smaller
  // than initial_length.
  if (length == 0 && initial_length > 0) {
    if (auto allocated = allocate(fd, 0, initial_length); !allocated) return fail(allocated.error());
    length = initial_length;
  }
  std::uint8_t* data = nullptr;
  // A zero-length file stays unmapped with data null, since mmap rejects a zero length.
  if (length > 0) {
    auto mapped = map(fd, length);
    if (!mapped) return fail(mapped.error());
    data = *mapped;
  }
  return MappedFile(fd, data, length);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // Moving the current contents into a local releases them when the local goes out of scope,
    // after the other object's resources have been taken.
    MappedFile old(std::move(*this));
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, static_cast<std::size_t>(length_));
  if (fd_ >= 0) ::close(fd_);
}

io::IoResult<void> MappedFile::sync() {
  // MS_SYNC waits until the dirty pages have been written to the file.
  if (data_ != nullptr && ::msync(data_, static_cast<std::size_t>(length_), MS_SYNC) != 0) {
    return system_error(errno);
  }
  return {};
}

io::IoResult<void> MappedFile::grow(std::uint64_t new_length) {
  // Growth only: a length that is not larger is a no-op.
  if (new_length <= length_) return {};
  if (auto allocated = allocate(fd_, length_, new_length); !allocated) return allocated;
  auto mapped = map(fd_, new_length);
  if (!mapped) return tl::unexpected(mapped.error());
  // The new mapping is made before the old one is unmapped. If mapping fails, the old pointer and
  // length_ stay as they were, though the file may already be longer.
  if (data_ != nullptr) ::munmap(data_, static_cast<std::size_t>(length_));
  data_ = *mapped;
  length_ = new_length;
  return {};
}

}  // namespace corvane_core::storage
