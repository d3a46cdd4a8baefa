// Test sockets on POSIX.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "support/socket.h"

namespace launcher::test {
namespace {

// Takes the address and the port in host byte order and stores both in network order.
sockaddr_in ipv4(std::uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

Socket bound_loopback(int& port, bool listening) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  // Port 0 lets the system choose a free port, which getsockname() reads back into addr below.
  sockaddr_in addr = ipv4(INADDR_LOOPBACK, 0);
  socklen_t len = sizeof addr;
  // The order counts: bind() assigns the port, and only then can the socket listen and report it.
  // The chain stops at the first failure, and the descriptor is closed before the throw.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, 64) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

Socket listen_loopback(int& port) { return bound_loopback(port, true); }
Socket bind_loopback(int& port) { return bound_loopback(port, false); }

Socket connect_ipv4(std::uint32_t address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const sockaddr_in addr = ipv4(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

Socket accept_socket(Socket listener) {
  // Close-on-exec is not inherited from the listener, so it is set here; otherwise a spawned child
  // process could keep the connection open.
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long send_some(Socket s, const void* data, std::size_t size) {
  // MSG_NOSIGNAL turns the signal into an error result for this call, whatever the process has set
  // up for SIGPIPE.
  return static_cast<long>(::send(static_cast<int>(s), data, size, MSG_NOSIGNAL));
}

long recv_some(Socket s, void* data, std::size_t size) {
  return static_cast<long>(::recv(static_cast<int>(s), data, size, 0));
}

void close_socket(Socket s) {
  if (s != kNoSocket) ::close(static_cast<int>(s));
}

void set_send_buffer(Socket s, int bytes) {
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void set_send_timeout(Socket s, int ms) {
  // 1500 ms becomes 1 s and 500000 microseconds, since the second field must stay below one
  // million. A value of 0 means no limit.
  const timeval timeout{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

int poll_readable(std::span<const Socket> sockets, std::span<bool> ready, int timeout_ms) {
  std::vector<pollfd> fds;
  for (Socket s : sockets) fds.push_back({static_cast<int>(s), POLLIN, 0});
  const int n = ::poll(fds.data(), fds.size(), timeout_ms);
  // poll() also reports hang-ups and errors unasked, so a closed or failed socket counts as ready
  // and the next read reveals it. On time-out or error all the flags are cleared. `ready` must be
  // at least as long as `sockets`.
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = n > 0 && fds[i].revents != 0;
  return n;
}

}  // namespace launcher::test
