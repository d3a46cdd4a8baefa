/*
 * Runs a SOCKS4 proxy on loopback. One thread accepts clients and gives each its own thread in
 * serve(), which reads the handshake, records the request, connects to the target, answers, and
 * relays bytes until either side closes. The accept loop, the handshake reads and the relay also
 * watch one shared waker, so a single wake() from the destructor ends those waits before the
 * threads are joined. mu_ guards the recorded requests, which a test may read while clients are
 * being served.
 */
#include "support/socks4_proxy.h"

#include <array>
#include <optional>
#include <stdexcept>

namespace launcher::test {
namespace {

constexpr int kHandshakeWaitMs = 5000;
constexpr unsigned char kGranted = 0x5A;
constexpr unsigned char kRejected = 0x5B;

// Waits until `s` is readable; false on time-out or when `wake` fires.
bool wait_readable(Socket s, Socket wake, int timeout_ms) {
  const Socket watched[2] = {s, wake};
  bool ready[2] = {};
  if (poll_readable(watched, ready, timeout_ms) <= 0) return false;
  return !ready[1] && ready[0];
}

// The time limit applies to each wait, not to the whole read: a peer that sends one byte every 4
// seconds does not time out.
bool read_exact(Socket s, Socket wake, unsigned char* out, std::size_t n) {
  while (n > 0) {
    if (!wait_readable(s, wake, kHandshakeWaitMs)) return false;
    const long got = recv_some(s, out, n);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A NUL-terminated field (user id or host name) of at most 255 bytes.
std::optional<std::string> read_field(Socket s, Socket wake) {
  std::string text;
  for (;;) {
    unsigned char c = 0;
    // Read byte by byte so that nothing after the NUL is consumed: what follows is the host name
    // or data for the relay.
    if (!read_exact(s, wake, &c, 1)) return std::nullopt;
    if (c == 0) return text;
    // A field of 255 bytes still passes if the NUL comes next; a 256th other byte fails it.
    if (text.size() == 255) return std::nullopt;
    text.push_back(static_cast<char>(c));
  }
}

// Copies bytes both ways until either side closes or `wake` fires.
void relay(Socket a, Socket b, Socket wake) {
  std::array<unsigned char, 16384> buf;
  const Socket watched[3] = {a, b, wake};
  for (;;) {
    bool ready[3] = {};
    if (poll_readable(watched, ready, -1) < 0) return;
    if (ready[2]) return;
    for (int i = 0; i < 2; ++i) {
      if (!ready[i]) continue;
      const long got = recv_some(watched[i], buf.data(), buf.size());
      if (got <= 0) return;
      if (!send_all(watched[1 - i], buf.data(), static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

Socks4Proxy::Socks4Proxy(bool grant) : grant_(grant) {
  listener_ = listen_loopback(port_);
  thread_ = std::thread([this] {
    const Socket watched[2] = {listener_, waker_.socket()};
    for (;;) {
      bool ready[2] = {};
      if (poll_readable(watched, ready, -1) < 0) continue;
      if (ready[1]) return;
      const Socket client = accept_socket(listener_);
      if (client == kNoSocket) continue;
      std::lock_guard lock(mu_);
      connections_.emplace_back([this, client] { serve(client); });
    }
  });
}

Socks4Proxy::~Socks4Proxy() {
  // Once woken, the waker wakes every wait.
  waker_.wake();
  // The accept thread goes first: it appends to connections_, so the loop below must not start
  // until it has ended.
  thread_.join();
  for (auto& t : connections_) t.join();
  close_socket(listener_);
}

std::string Socks4Proxy::url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Socks4Request> Socks4Proxy::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void Socks4Proxy::serve(Socket client) {
  // VN CD DSTPORT(2) DSTIP(4) USERID NUL [HOST NUL]
  std::array<unsigned char, 8> head{};
  std::optional<std::string> user;
  if (!read_exact(client, waker_.socket(), head.data(), head.size()) || !(user = read_field(client, waker_.socket()))) {
    close_socket(client);
    return;
  }
  Socks4Request req;
  req.version = head[0];
  req.command = head[1];
  // The high byte comes first: 0x1F 0x90 gives 31 * 256 + 144 = 8080.
  req.port = static_cast<std::uint16_t>(head[2] << 8 | head[3]);
  std::uint32_t ip =
      std::uint32_t{head[4]} << 24 | std::uint32_t{head[5]} << 16 | std::uint32_t{head[6]} << 8 | head[7];
  req.address = std::to_string(head[4]) + "." + std::to_string(head[5]) + "." + std::to_string(head[6]) + "." +
                std::to_string(head[7]);
  req.user = *user;
  const bool named = (ip >> 8) == 0 && (ip & 0xFF) != 0;
  if (named) {
    auto host = read_field(client, waker_.socket());
    if (!host) {
      close_socket(client);
      return;
    }
    req.host = *host;
  }
  {
    // Recorded before the connection attempt and the reply, so rejected requests are listed too,
    // and a client that has its answer finds its request in requests().
    std::lock_guard lock(mu_);
    requests_.push_back(req);
  }

  Socket target = kNoSocket;
  const bool loopback = named || (ip >> 24) == 127;
  if (grant_ && req.version == 4 && req.command == 1 && loopback) {
    target = connect_ipv4(named ? 0x7F000001u : ip, req.port);
  }
  std::array<unsigned char, 8> reply = {
      0, target != kNoSocket ? kGranted : kRejected, head[2], head[3], head[4], head[5], head[6], head[7]};
  if (send_all(client, reply.data(), reply.size()) && target != kNoSocket) relay(client, target, waker_.socket());
  close_socket(target);
  close_socket(client);
}

}  // namespace launcher::test
