#include "support/socks4_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "support/loopback.h"

namespace launcher::test {
namespace {

constexpr int kHandshakeWaitMs = 5000;
constexpr unsigned char kGranted = 0x5A;
constexpr unsigned char kRejected = 0x5B;

// Waits until `fd` is readable; false on time-out or when `wake` fires.
bool wait_readable(int fd, int wake, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return false;
  return !fds[1].revents && fds[0].revents;
}

bool read_exact(int fd, int wake, unsigned char* out, std::size_t n) {
  while (n > 0) {
    if (!wait_readable(fd, wake, kHandshakeWaitMs)) return false;
    ssize_t got = ::recv(fd, out, n, 0);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A NUL-terminated field (user id or host name) of at most 255 bytes.
std::optional<std::string> read_field(int fd, int wake) {
  std::string s;
  for (;;) {
    unsigned char c = 0;
    if (!read_exact(fd, wake, &c, 1)) return std::nullopt;
    if (c == 0) return s;
    if (s.size() == 255) return std::nullopt;
    s.push_back(static_cast<char>(c));
  }
}

bool write_all(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::send(fd, data, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

int connect_loopback(std::uint32_t address_host_order, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address_host_order);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes or `wake` fires.
void relay(int a, int b, int wake) {
  std::array<unsigned char, 16384> buf;
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) return;
    if (fds[2].revents) return;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      ssize_t got = ::recv(fds[i].fd, buf.data(), buf.size(), 0);
      if (got <= 0) return;
      if (!write_all(fds[1 - i].fd, buf.data(), static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

Socks4Proxy::Socks4Proxy(bool grant) : grant_(grant) {
  listen_fd_ = listen_loopback(port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("socks4 proxy: no wake-up pipe");
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mu_);
      connections_.emplace_back([this, client] { serve(client); });
    }
  });
}

Socks4Proxy::~Socks4Proxy() {
  // The wake pipe is never read, so once written it wakes every wait.
  unsigned char b = 1;
  (void)!::write(wake_[1], &b, 1);
  thread_.join();
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string Socks4Proxy::url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Socks4Request> Socks4Proxy::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void Socks4Proxy::serve(int client) {
  // VN CD DSTPORT(2) DSTIP(4) USERID NUL [HOST NUL]
  std::array<unsigned char, 8> head{};
  std::optional<std::string> user;
  if (!read_exact(client, wake_[0], head.data(), head.size()) || !(user = read_field(client, wake_[0]))) {
    ::close(client);
    return;
  }
  Socks4Request req;
  req.version = head[0];
  req.command = head[1];
  req.port = static_cast<std::uint16_t>(head[2] << 8 | head[3]);
  std::uint32_t ip =
      std::uint32_t{head[4]} << 24 | std::uint32_t{head[5]} << 16 | std::uint32_t{head[6]} << 8 | head[7];
  req.address = std::to_string(head[4]) + "." + std::to_string(head[5]) + "." + std::to_string(head[6]) + "." +
                std::to_string(head[7]);
  req.user = *user;
  const bool named = (ip >> 8) == 0 && (ip & 0xFF) != 0;
  if (named) {
    auto host = read_field(client, wake_[0]);
    if (!host) {
      ::close(client);
      return;
    }
    req.host = *host;
  }
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
  }

  int target = -1;
  const bool loopback = named || (ip >> 24) == 127;
  if (grant_ && req.version == 4 && req.command == 1 && loopback) {
    target = connect_loopback(named ? INADDR_LOOPBACK : ip, req.port);
  }
  std::array<unsigned char, 8> reply = {
      0, target >= 0 ? kGranted : kRejected, head[2], head[3], head[4], head[5], head[6], head[7]};
  if (write_all(client, reply.data(), reply.size()) && target >= 0) relay(client, target, wake_[0]);
  if (target >= 0) ::close(target);
  ::close(client);
}

}  // namespace launcher::test
