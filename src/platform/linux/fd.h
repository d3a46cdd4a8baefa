#pragma once
// A file descriptor owned by a scope, and a write of all bytes that only uses
// async-signal-safe calls.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace launcher::platform::linux_detail {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// Writes `len` bytes, going on after EINTR; stops silently at any other failure.
inline void write_all_signal_safe(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

}  // namespace launcher::platform::linux_detail
