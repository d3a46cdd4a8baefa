#include "platform/file_lock.h"

namespace launcher::platform {

// What every platform shares; release() and try_acquire() are each platform's.
FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

}  // namespace launcher::platform
