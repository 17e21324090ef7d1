/*
 * Installs new bytes over an existing file by writing a hidden temporary sibling, giving it the
 * old file's permission bits, flushing it, renaming it over the target and then flushing the
 * directory. TemporaryFile ties cleanup to scope: every early return closes and unlinks the
 * temporary, until the rename succeeds and release() is called.
 */
#include "shell/updater/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace tavrin::updater {
namespace {

// Error text reads "step path: reason", the reason being the system's message for `error`.
tl::unexpected<std::string> failure(std::string_view step, const std::filesystem::path& path, int error) {
  return tl::unexpected(fmt::format("{} {}: {}", step, path.string(), std::strerror(error)));
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void release() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  struct stat old_file{};
  // The target must already exist, because its mode is copied; if it is missing, this fails before
  // anything is created.
  if (::stat(target.c_str(), &old_file) != 0) return failure("Cannot read", target, errno);
  auto directory = target.parent_path();

  // The temporary lives in the target's own directory, so the rename stays on one file system;
  // mkostemp fills in the six X's.
  std::string pattern = (directory / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return failure("Cannot create a file in", directory, errno);
  TemporaryFile temporary(fd, pattern);

  // write may store fewer bytes than asked, so the loop resumes from `written`; a call interrupted
  // by a signal is retried.
  for (std::size_t written = 0; written < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("Cannot write", temporary.path(), errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
  // st_mode.
  if (::fchmod(fd, old_file.st_mode & 07777) != 0) return failure("Cannot set the mode of", temporary.path(), errno);
  if (::fsync(fd) != 0) return failure("Cannot flush", temporary.path(), errno);
  // close() sets the descriptor to -1, so the destructor does not close it a second time.
  if (temporary.close() != 0) return failure("Cannot close", temporary.path(), errno);
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return failure("Cannot replace", target, errno);
  // After the rename the temporary path names the installed file, so release() stops the
  // destructor from unlinking it.
  temporary.release();

  // The rename itself reaches the disk only with the directory.
  int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return failure("Cannot open", directory, errno);
  int synced = ::fsync(dir_fd);
  // errno is saved before close, which may overwrite it.
  int error = errno;
  ::close(dir_fd);
  if (synced != 0) return failure("Cannot flush", directory, error);
  return {};
}

}  // namespace tavrin::updater
