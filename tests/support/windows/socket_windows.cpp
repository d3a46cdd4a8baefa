// Test sockets on Windows (Winsock).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <vector>

#include "support/socket.h"

namespace launcher::test {
namespace {

// The static runs its initializer once, even when several threads arrive together. A failure is
// remembered, so later calls throw as well.
void ensure_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

SOCKET raw(Socket s) { return static_cast<SOCKET>(s); }
Socket wrap(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

// Takes both values in host byte order and stores them in network order: 0x7F000001 becomes the
// bytes 127, 0, 0, 1.
sockaddr_in ipv4(std::uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(static_cast<u_short>(port));
  return addr;
}

Socket bound_loopback(int& port, bool listening) {
  ensure_winsock();
  // The handle is not inheritable: a program started by a test would otherwise keep the socket,
  // and with it the port, open after close_socket().
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket() failed");
  // Another socket may never take the same port meanwhile.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  // Port 0 lets the system pick a free port; getsockname then overwrites addr with the one it
  // chose.
  sockaddr_in addr = ipv4(INADDR_LOOPBACK, 0);
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(s, 64) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::closesocket(s);
    throw std::runtime_error("cannot bind on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return wrap(s);
}

}  // namespace

Socket listen_loopback(int& port) { return bound_loopback(port, true); }
Socket bind_loopback(int& port) { return bound_loopback(port, false); }

Socket connect_ipv4(std::uint32_t address, int port) {
  ensure_winsock();
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  // Unlike the listening side, a failure here is a return value: the proxy turns kNoSocket into a
  // rejection for its client.
  if (s == INVALID_SOCKET) return kNoSocket;
  const sockaddr_in addr = ipv4(address, port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return wrap(s);
}

Socket accept_socket(Socket listener) { return wrap(::accept(raw(listener), nullptr, nullptr)); }

// FIONBIO is an unsigned constant; ioctlsocket takes it as a long.
const long kNonBlockingIo = static_cast<long>(FIONBIO);

// Wine may never complete a blocking send whose peer has gone, and ignores
// SO_SNDTIMEO there: the socket is switched to non-blocking for the call, and
// a full buffer is waited on with WSAPoll, which sees the hang-up or error,
// for at most the socket's send time-out (none set: no limit).
long send_some(Socket s, const void* data, std::size_t size) {
  // Winsock takes an int length, so one call handles at most 1 GiB. The count returned may be
  // smaller than size; send_all() loops over the rest.
  const int n = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  DWORD timeout = 0;
  int timeout_len = sizeof timeout;
  // An unreadable time-out counts as 0, which the wait below turns into -1, no limit.
  if (::getsockopt(raw(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&timeout), &timeout_len) != 0) timeout = 0;
  u_long non_blocking = 1;
  ::ioctlsocket(raw(s), kNonBlockingIo, &non_blocking);
  int sent = ::send(raw(s), static_cast<const char*>(data), n, 0);
  while (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD fd{raw(s), POLLWRNORM, 0};
    // The limit starts anew for each wait. When it runs out, or the peer is gone, sent is still
    // SOCKET_ERROR (-1), which send_all() reports as a lost connection.
    const int ready = ::WSAPoll(&fd, 1, timeout == 0 ? -1 : static_cast<INT>(timeout));
    if (ready <= 0 || (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    sent = ::send(raw(s), static_cast<const char*>(data), n, 0);
  }
  // Set back because recv_some() and the next caller expect a blocking socket.
  u_long blocking = 0;
  ::ioctlsocket(raw(s), kNonBlockingIo, &blocking);
  return sent;
}

// Returns 0 when the peer has closed in order and -1 on an error; callers treat both as the end of
// the connection.
long recv_some(Socket s, void* data, std::size_t size) {
  const int n = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  return ::recv(raw(s), static_cast<char*>(data), n, 0);
}

void close_socket(Socket s) {
  // kNoSocket is accepted, so cleanup code can pass a socket that was never opened, such as the
  // proxy's target after a refusal.
  if (s != kNoSocket) ::closesocket(raw(s));
}

void set_send_buffer(Socket s, int bytes) {
  ::setsockopt(raw(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void set_send_timeout(Socket s, int ms) {
  const DWORD timeout = static_cast<DWORD>(ms);
  ::setsockopt(raw(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

// `ready` must have at least as many elements as `sockets`.
int poll_readable(std::span<const Socket> sockets, std::span<bool> ready, int timeout_ms) {
  std::vector<WSAPOLLFD> fds;
  for (Socket s : sockets) fds.push_back({raw(s), POLLRDNORM, 0});
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  // Any event counts, also a hang-up or error that was not asked for: the caller's next
  // recv_some() then finds out. On a time-out or failure all flags are cleared.
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = n > 0 && fds[i].revents != 0;
  return n;
}

}  // namespace launcher::test
