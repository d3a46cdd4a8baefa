#pragma once
// A SOCKS4/SOCKS4a proxy on 127.0.0.1 for tests. It records what each client
// asked for, then relays the connection, but only ever to loopback: an IPv4
// target must be 127.x.x.x, and a SOCKS4a host name is recorded and never
// resolved; its connection goes to 127.0.0.1 at the requested port.
//
//   Socks4Proxy proxy;
//   net.proxy = proxy.url("socks4a");      // "socks4a://127.0.0.1:<port>"
//   ... send the request ...
//   proxy.requests()[0].host               // "localhost"
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/socket.h"

namespace launcher::test {

// One CONNECT request as the proxy received it.
struct Socks4Request {
  int version = 0;  // 4
  int command = 0;  // 1 = CONNECT
  std::uint16_t port = 0;
  std::string address;  // the dotted IPv4 field; 0.0.0.x for SOCKS4a
  std::string user;
  std::string host;  // the SOCKS4a host name; empty for plain SOCKS4
};

class Socks4Proxy {
 public:
  // `grant` false: every request is answered "rejected or failed".
  explicit Socks4Proxy(bool grant = true);
  ~Socks4Proxy();
  Socks4Proxy(const Socks4Proxy&) = delete;
  Socks4Proxy& operator=(const Socks4Proxy&) = delete;

  int port() const { return port_; }
  // The proxy URL under `scheme` ("socks4" or "socks4a").
  std::string url(std::string_view scheme) const;
  std::vector<Socks4Request> requests() const;

 private:
  void serve(Socket client);

  bool grant_;
  Socket listener_ = kNoSocket;
  Waker waker_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Socks4Request> requests_;
  std::vector<std::thread> connections_;
};

}  // namespace launcher::test
