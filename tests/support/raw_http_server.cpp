#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/loopback.h"

namespace launcher::patcher::test {

bool RawConnection::write(std::string_view data) {
  while (!data.empty()) {
    const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::respond(int status, std::string_view reason, std::string_view body,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  return write(head) && write(body);
}

RawHttpServer::RawHttpServer() {
  listen_fd_ = launcher::test::listen_loopback(port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("raw server: no wake-up pipe");
  thread_ = std::thread([this] { loop(); });
}

RawHttpServer::~RawHttpServer() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void RawHttpServer::route(const std::string& path, RawHandler handler) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(handler);
}

void RawHttpServer::serve(const std::string& path, std::string body) {
  route(path, [body = std::move(body)](const RawRequest& req, RawConnection& c) {
    const auto range = req.header("range");
    if (range.starts_with("bytes=") && range.ends_with("-")) {
      const auto from = std::stoull(range.substr(6, range.size() - 7));
      if (from < body.size()) {
        c.respond(206, "Partial Content", std::string_view(body).substr(from),
                  {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                         std::to_string(body.size())}});
        return;
      }
      c.respond(416, "Range Not Satisfiable", "");
      return;
    }
    c.respond(200, "OK", body);
  });
}

std::string RawHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RawRequest> RawHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int RawHttpServer::count(const std::string& path) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(
      std::count_if(requests_.begin(), requests_.end(), [&](const RawRequest& r) { return r.path == path; }));
}

void RawHttpServer::loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] {
      handle(fd);
      ::close(fd);
    });
  }
}

void RawHttpServer::handle(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
    if (head.size() > 65536) return;
  }
  RawRequest req;
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  req.method = first.substr(0, sp1);
  req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    const auto end = head.find("\r\n", pos);
    if (end == pos || end == std::string::npos) break;
    const std::string line = head.substr(pos, end - pos);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    pos = end + 2;
  }
  RawHandler handler;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
  }
  RawConnection conn(fd);
  if (handler)
    handler(req, conn);
  else
    conn.respond(404, "Not Found", "");
}

}  // namespace launcher::patcher::test
