/*
 * Runs the loopback servers of the network tests. TestServer serves from a thread that lives from
 * start() to stop(), and its port is known only once start() has bound it. BlackHole runs its
 * thread from constructor to destructor, with a waker to end the endless poll. RefusedPort needs
 * no thread, as it only holds a bound socket.
 */
#include "support/test_server.h"

#include <chrono>
#include <stdexcept>

namespace launcher::test {

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") { init(); }

// TestServer(const TestCert&) lives with the certificates, in support/test_pki.cpp.

void TestServer::init() {
  // Without it a response written in two parts waits for a delayed ACK.
  server_->set_tcp_nodelay(true);
  server_->set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
}

TestServer::~TestServer() { stop(); }

void TestServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls at most 500 times, 2 ms apart, so the wait takes about a second at the longest.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TestServer::stop() {
  // A server that was never started or is already stopped has no joinable thread, so the
  // destructor may call this after an explicit stop().
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestServer::base_url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

BlackHole::BlackHole() {
  listener_ = listen_loopback(port_);
  thread_ = std::thread([this] {
    std::vector<Socket> held;
    // The order fixes the indexes below: ready[0] is the listener, ready[1] the waker.
    const Socket watched[2] = {listener_, waker_.socket()};
    for (;;) {
      bool ready[2] = {};
      if (poll_readable(watched, ready, -1) < 0) continue;
      if (ready[1]) break;
      if (ready[0]) {
        const Socket c = accept_socket(listener_);
        if (c != kNoSocket) {
          held.push_back(c);
          ++accepted_;
        }
      }
    }
    for (Socket c : held) close_socket(c);
  });
}

BlackHole::~BlackHole() {
  // The thread polls the listener until it sees the wake, so the socket is closed only after the
  // join.
  waker_.wake();
  thread_.join();
  close_socket(listener_);
}

std::string BlackHole::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

RefusedPort::RefusedPort() { socket_ = bind_loopback(port_); }
RefusedPort::~RefusedPort() { close_socket(socket_); }
std::string RefusedPort::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool wait_for_port(int port) {
  for (int i = 0; i < 250; ++i) {
    const Socket s = connect_loopback(port);
    close_socket(s);
    if (s != kNoSocket) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace launcher::test
