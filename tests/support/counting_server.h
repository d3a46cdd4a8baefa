#pragma once
// A release folder served over loopback HTTP that counts what it sends: every
// body chunk with its time, the requests per path and their "Range" headers.
// Game files can be paced (a pause after each chunk) so a test can stop a
// transfer in the middle.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace launcher::test {

class CountingReleaseServer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Sent {
    Clock::time_point at;
    std::uint64_t bytes;
  };
  struct Request {
    std::string path;
    std::string range;  // "" when the request had none
  };

  explicit CountingReleaseServer(std::filesystem::path root);
  // The server stops before the logs its handlers write to go.
  ~CountingReleaseServer() { srv_.stop(); }
  CountingReleaseServer(const CountingReleaseServer&) = delete;
  CountingReleaseServer& operator=(const CountingReleaseServer&) = delete;
  void start() { srv_.start(); }
  std::string url() const { return srv_.base_url(); }

  // Pause after every body chunk of a game file (not the manifest); zero: none.
  void set_pace(std::chrono::microseconds pause_per_chunk);

  std::vector<Sent> sent() const;
  std::vector<Request> requests() const;
  // Body bytes of game files sent so far.
  std::uint64_t file_bytes_sent() const;
  // Most bytes sent within any `window` (a sliding window over the chunk log).
  std::uint64_t max_bytes_in_window(Clock::duration window) const;
  // Bytes sent in [from, to).
  std::uint64_t bytes_between(Clock::time_point from, Clock::time_point to) const;

  static constexpr std::size_t kChunk = 16 * 1024;

 private:
  std::filesystem::path root_;
  TestServer srv_;
  mutable std::mutex mu_;
  std::vector<Sent> sent_;
  std::vector<Request> requests_;
  std::chrono::microseconds pace_{0};
};

}  // namespace launcher::test
