#pragma once
// A loopback HTTP/1.1 server that writes raw responses, for faults a regular
// server library will not produce: bodies cut half way, Range ignored, bodies
// longer than announced or without end. One connection per request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/socket.h"

namespace launcher::patcher::test {

struct RawRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string header(const std::string& lower) const {
    auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Writes to the client; false once the client has gone.
class RawConnection {
 public:
  explicit RawConnection(launcher::test::Socket socket) : socket_(socket) {}
  bool write(std::string_view data);
  // A complete response with Content-Length.
  bool respond(int status, std::string_view reason, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {});

 private:
  launcher::test::Socket socket_;
};

using RawHandler = std::function<void(const RawRequest&, RawConnection&)>;

// Answers `head` (status line, headers and the blank line, perhaps the start
// of a body), then bytes without end as fast as the client takes them, until
// it hangs up; `sent` counts them. The count is shared with the server's
// worker, which may still be writing into the socket's buffers after the test
// has read it and returned.
RawHandler endless_body(std::string head, std::shared_ptr<std::atomic<std::uint64_t>> sent);

class RawHttpServer {
 public:
  RawHttpServer();
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // Exact path -> handler; unknown paths answer 404.
  void route(const std::string& path, RawHandler handler);
  // Serves a fixed body, honouring "Range: bytes=N-" with 206.
  void serve(const std::string& path, std::string body);
  std::string base_url() const;
  std::vector<RawRequest> requests() const;
  int count(const std::string& path) const;
  // Waits until no handler runs, at most `timeout`; false if one still does.
  // A handler writing to a client that has hung up ends soon after.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  void loop();
  void handle(launcher::test::Socket socket);

  launcher::test::Socket listener_ = launcher::test::kNoSocket;
  launcher::test::Waker waker_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, RawHandler> routes_;
  std::vector<RawRequest> requests_;
  std::vector<std::thread> workers_;
  std::condition_variable idle_;
  int active_ = 0;  // handlers running
};

// Declared after the locals a test's routes capture by reference: going out
// of scope it waits until no handler runs, so that none uses them after they
// are gone.
class HandlersDone {
 public:
  explicit HandlersDone(RawHttpServer& server) : server_(server) {}
  ~HandlersDone() { (void)server_.wait_idle(std::chrono::seconds(20)); }
  HandlersDone(const HandlersDone&) = delete;
  HandlersDone& operator=(const HandlersDone&) = delete;

 private:
  RawHttpServer& server_;
};

}  // namespace launcher::patcher::test
