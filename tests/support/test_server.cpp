#include "support/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/loopback.h"
#include "support/test_pki.h"

extern char** environ;

namespace launcher::test {
namespace {

int bind_loopback(int& port_out) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind() failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_out = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") { init(); }

TestServer::TestServer(const TestCert& cert)
    : server_(std::make_unique<httplib::SSLServer>(cert.cert(), cert.key())), scheme_("https") {
  if (!server_->is_valid()) throw std::runtime_error("test server: bad certificate or key");
  init();
}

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
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TestServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestServer::base_url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

BlackHole::BlackHole() {
  listen_fd_ = listen_loopback(port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("black hole: no wake-up pipe");
  thread_ = std::thread([this] {
    std::vector<int> held;
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) break;
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          held.push_back(c);
          ++accepted_;
        }
      }
    }
    for (int c : held) ::close(c);
  });
}

BlackHole::~BlackHole() {
  char b = 1;
  (void)!::write(wake_[1], &b, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string BlackHole::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

RefusedPort::RefusedPort() { fd_ = bind_loopback(port_); }
RefusedPort::~RefusedPort() { ::close(fd_); }
std::string RefusedPort::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool wait_for_port(int port) {
  for (int i = 0; i < 250; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace launcher::test
