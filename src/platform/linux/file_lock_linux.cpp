// The exclusive lock with flock(2) on a descriptor of the lock file's own:
// the lock belongs to that open file, so two opens conflict even within one
// process, and the kernel drops it when the last descriptor closes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"

namespace launcher::platform {

namespace {
FileLockError error_of(int err) {
  const bool no_access = err == EACCES || err == EPERM || err == EROFS;
  return {no_access ? FileLockError::Kind::NoAccess : FileLockError::Kind::Other, std::strerror(err)};
}
}  // namespace

void FileLock::release() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));  // closing drops the lock
  handle_ = kClosed;
}

std::expected<FileLock, FileLockError> FileLock::try_acquire(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO planted at the name must not hold the open up.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A lock file that exists but cannot be written is still lockable.
    fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(error_of(errno == ENOENT ? EACCES : errno));
  }
  if (fd < 0) return std::unexpected(error_of(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(error_of(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileLockError{FileLockError::Kind::Other, "не обычный файл"});
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unexpected(FileLockError{FileLockError::Kind::Held, ""});
    return std::unexpected(error_of(err));
  }
  return FileLock(fd);
}

}  // namespace launcher::platform
