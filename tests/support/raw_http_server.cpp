/*
 * Accepts connections on one thread and answers each on a worker of its own. The accept loop waits
 * on the listener and a waker; a worker reads the request head, logs it, looks up the route by
 * exact path and lets the handler write what it likes to the socket. One mutex guards routes,
 * request log, worker list and the count of running handlers, on which wait_idle waits.
 */
#include "support/raw_http_server.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace launcher::patcher::test {
using namespace launcher::test;

bool RawConnection::write(std::string_view data) { return send_all(socket_, data.data(), data.size()); }

bool RawConnection::respond(int status, std::string_view reason, std::string_view body,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  return write(head) && write(body);
}

RawHandler endless_body(std::string head, std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  return [head = std::move(head), sent = std::move(sent)](const RawRequest&, RawConnection& c) {
    c.write(head);
    // The loop below also stops once the shared count reaches 16 GiB, so a client that never hangs
    // up cannot keep the worker forever. A block is counted only after its write succeeded.
    const std::string block(65536, ' ');
    while (*sent < (1ull << 34) && c.write(block)) *sent += block.size();
  };
}

RawHttpServer::RawHttpServer() {
  // The listener must exist before the thread starts, since the loop uses it at once.
  listener_ = listen_loopback(port_);
  thread_ = std::thread([this] { loop(); });
}

RawHttpServer::~RawHttpServer() {
  // The accept thread ends first, so no worker can be added afterwards. The workers are then moved
  // out and joined without the lock, because each takes it to finish and would otherwise deadlock
  // with this destructor.
  waker_.wake();
  thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  close_socket(listener_);
}

void RawHttpServer::route(const std::string& path, RawHandler handler) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(handler);
}

void RawHttpServer::serve(const std::string& path, std::string body) {
  route(path, [body = std::move(body)](const RawRequest& req, RawConnection& c) {
    const auto range = req.header("range");
    if (range.starts_with("bytes=") && range.ends_with("-")) {
      // For "bytes=100-" the substring is the 3 characters "100"; a body of 250 bytes then answers
      // "bytes 100-249/250". A start at or past the end gets 416, and a range with an end, such as
      // "bytes=0-99", gets the whole body with 200.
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

bool RawHttpServer::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, timeout, [this] { return active_ == 0; });
}

void RawHttpServer::loop() {
  for (;;) {
    const Socket watched[2] = {listener_, waker_.socket()};
    bool ready[2] = {};
    if (poll_readable(watched, ready, -1) < 0) continue;
    // Checked before accepting, so a shutdown wins over a connection that is waiting.
    if (ready[1]) return;
    const Socket s = accept_socket(listener_);
    if (s == kNoSocket) continue;
    // A body sent to a client that has hung up ends within the limit.
    set_send_timeout(s, 15'000);
    std::lock_guard lock(mu_);
    // Counted before the worker exists, so wait_idle cannot see zero between the accept and the
    // start of the handler.
    ++active_;
    workers_.emplace_back([this, s] {
      handle(s);
      // Closed before the count drops, so an idle server has also closed its accepted connections.
      close_socket(s);
      std::lock_guard done(mu_);
      --active_;
      idle_.notify_all();
    });
  }
}

void RawHttpServer::handle(Socket socket) {
  std::string head;
  char buf[4096];
  // Only the head is awaited. A client that closes early or sends more than 64 KiB without a blank
  // line gets no answer and does not appear in requests().
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto n = recv_some(socket, buf, sizeof buf);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
    if (head.size() > 65536) return;
  }
  RawRequest req;
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  req.method = first.substr(0, sp1);
  // Between the first and last space: "GET /a HTTP/1.1" has them at 3 and 6, giving "/a". A query
  // string stays part of the path and so of the route lookup.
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
      // When a header is repeated, the last value replaces the earlier ones.
      req.headers[name] = value;
    }
    pos = end + 2;
  }
  // The handler is copied under the lock but called without it, so a slow one does not block other
  // requests, and it may call the server's own locking methods.
  RawHandler handler;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
  }
  RawConnection conn(socket);
  if (handler) handler(req, conn);
  else conn.respond(404, "Not Found", "");
}

}  // namespace launcher::patcher::test
