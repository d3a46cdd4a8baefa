#pragma once
// In-process servers for network tests, all bound to 127.0.0.1 on an
// ephemeral port.
//
//   TestServer srv;                       // cpp-httplib server
//   srv.http().Get("/x", handler);        // register routes first
//   srv.start();                          // then listen on a thread
//   std::string base = srv.base_url();    // "http://127.0.0.1:<port>"
//   TestServer tls(cert);                 // the same over HTTPS ("https://...")
//
//   BlackHole hole;                       // accepts and never answers
//   RefusedPort dead;                     // connections refused
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/socket.h"

namespace launcher::test {

class TestCert;

class TestServer {
 public:
  TestServer();
  // Serves HTTPS with this certificate (support/test_pki.h).
  explicit TestServer(const TestCert& cert);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Routes are registered on this before start().
  httplib::Server& http() { return *server_; }
  // Binds, starts the listening thread and waits until it accepts.
  void start();
  void stop();
  int port() const { return port_; }
  std::string base_url() const;
  // Number of requests served so far (any route, any status).
  int request_count() const { return requests_.load(); }

 private:
  void init();

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

// A TCP listener that accepts connections and never sends a byte: a stalled
// server. Accepted sockets stay open until the object is destroyed.
class BlackHole {
 public:
  BlackHole();
  ~BlackHole();
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;
  int port() const { return port_; }
  std::string base_url() const;
  int accepted() const { return accepted_.load(); }

 private:
  Socket listener_ = kNoSocket;
  Waker waker_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A loopback port that refuses every connection at once: the socket is bound
// (so no other server takes the port) but never listens.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  int port() const { return port_; }
  std::string base_url() const;

 private:
  Socket socket_ = kNoSocket;
  int port_ = 0;
};

// A program run in the background (a proxy, a TLS server), killed and reaped
// on destruction.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool running() const { return handle_ != 0; }

 private:
  std::intptr_t handle_ = 0;  // a process id on POSIX, a process handle on Windows
};

// Waits (up to ~5 s) until something accepts TCP connections on the port.
bool wait_for_port(int port);

}  // namespace launcher::test
