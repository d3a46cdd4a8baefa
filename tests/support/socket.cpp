#include "support/socket.h"

#include <stdexcept>

namespace launcher::test {

bool send_all(Socket s, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const long n = send_some(s, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A connected pair over loopback: no pipe is needed, so the same waker runs
// on every platform.
Waker::Waker() {
  int port = 0;
  const Socket listener = listen_loopback(port);
  write_end_ = connect_loopback(port);
  read_end_ = write_end_ == kNoSocket ? kNoSocket : accept_socket(listener);
  close_socket(listener);
  if (read_end_ == kNoSocket) {
    close_socket(write_end_);
    throw std::runtime_error("no wake-up socket pair");
  }
}

Waker::~Waker() {
  close_socket(read_end_);
  close_socket(write_end_);
}

// The byte is never read, so the socket stays readable for every wait.
void Waker::wake() { send_some(write_end_, "x", 1); }

}  // namespace launcher::test
