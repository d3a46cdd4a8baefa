#pragma once
// Loopback TCP sockets for the in-process test servers, the same calls on
// every platform (support/posix/ and support/windows/ hold the two versions).
#include <cstddef>
#include <cstdint>
#include <span>

namespace launcher::test {

// A file descriptor on POSIX, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A TCP socket listening on 127.0.0.1 at a free port (written to `port`);
// throws when the system refuses.
Socket listen_loopback(int& port);
// A TCP socket bound to 127.0.0.1 at a free port that never listens, so
// connections to the port are refused; throws when the system refuses.
Socket bind_loopback(int& port);
// A connection to `address` (IPv4, host byte order) at `port`; kNoSocket when refused.
Socket connect_ipv4(std::uint32_t address, int port);
inline Socket connect_loopback(int port) { return connect_ipv4(0x7F000001u, port); }
// The next connection of a listening socket; kNoSocket on failure.
Socket accept_socket(Socket listener);
// Bytes sent or received (<= 0: the connection is gone); sending never raises SIGPIPE.
long send_some(Socket s, const void* data, std::size_t size);
long recv_some(Socket s, void* data, std::size_t size);
// Sends all of it; false once the peer has gone.
bool send_all(Socket s, const void* data, std::size_t size);
void close_socket(Socket s);
// The size of the socket's send buffer, so little is queued ahead of the reader.
void set_send_buffer(Socket s, int bytes);
// A send that can make no progress for `ms` fails instead of waiting on (Wine
// may never wake a blocked send whose peer has gone).
void set_send_timeout(Socket s, int ms);
// Waits up to `timeout_ms` (-1: no limit) until one of `sockets` can be read
// (or its peer has closed); `ready[i]` tells which. Returns how many are
// ready, 0 on time-out, < 0 on error.
int poll_readable(std::span<const Socket> sockets, std::span<bool> ready, int timeout_ms);

// A socket that becomes readable once wake() is called and stays so: it
// stops the polling loops of the test servers.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  Socket socket() const { return read_end_; }
  void wake();

 private:
  Socket read_end_ = kNoSocket;
  Socket write_end_ = kNoSocket;
};

}  // namespace launcher::test
