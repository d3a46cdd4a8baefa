/*
 * Serves a folder over HTTP and keeps two logs for tests to query. The GET handler logs the
 * request, then hands the library a content provider that reads the file chunk by chunk; for
 * counted files, each chunk the sink accepted is logged with its time and size. One mutex guards
 * both logs and the pace, so a test can query or change them while a transfer runs.
 */
#include "support/counting_server.h"

#include <fstream>
#include <memory>
#include <thread>

#include "core/utf8_path.h"

namespace launcher::test {
namespace fs = std::filesystem;

CountingReleaseServer::CountingReleaseServer(fs::path root) : root_(std::move(root)) {
  // A small send buffer keeps what the kernel queues ahead of the reader
  // small, so the bytes counted here are close to the bytes the client takes.
  srv_.http().set_socket_options([](socket_t sock) {
    httplib::default_socket_options(sock);
    set_send_buffer(static_cast<Socket>(sock), 32 * 1024);
  });
  srv_.http().Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    {
      // Logged before the path is checked, so requests() also lists the ones answered with 404.
      std::lock_guard lock(mu_);
      requests_.push_back({rel, req.get_header_value("Range")});
    }
    const fs::path file = root_ / path_from_utf8(rel);
    std::error_code ec;
    // Two dots anywhere in the path give 404, even inside a name such as "a..b". The error_code
    // overload turns a failed lookup into false instead of an exception.
    if (rel.find("..") != std::string::npos || !fs::is_regular_file(file, ec)) {
      res.status = 404;
      return;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    // cpp-httplib answers a "Range" request itself (206, Content-Range) and
    // asks the provider for the range's offsets.
    const bool counted = (rel.starts_with("game/") || rel.starts_with("releases/")) &&
                         !rel.ends_with("manifest.json") && !rel.ends_with(".sig");
    // Shared because the provider runs after this handler has returned, and a std::function needs
    // a copyable callable, which a stream is not.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(size, "application/octet-stream",
                             [this, in, counted](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // One call sends at most kChunk bytes, and the library calls again
                               // with a later offset for the rest: 40000 bytes go out as 16384,
                               // 16384 and 7232.
                               std::vector<char> buf(std::min<std::size_t>(length, kChunk));
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                               const auto n = static_cast<std::size_t>(in->gcount());
                               if (n == 0 || !sink.write(buf.data(), n)) return false;
                               std::chrono::microseconds pace{0};
                               if (counted) {
                                 // The time is taken under the lock, so the log stays in time
                                 // order even when several transfers run at once;
                                 // max_bytes_in_window needs that order.
                                 std::lock_guard lock(mu_);
                                 sent_.push_back({Clock::now(), n});
                                 pace = pace_;
                               }
                               // The pause comes after the lock is released, so a slow transfer
                               // does not hold up the queries or other transfers.
                               if (pace.count() > 0) std::this_thread::sleep_for(pace);
                               return true;
                             });
  });
}

void CountingReleaseServer::set_pace(std::chrono::microseconds pause_per_chunk) {
  std::lock_guard lock(mu_);
  pace_ = pause_per_chunk;
}

std::vector<CountingReleaseServer::Sent> CountingReleaseServer::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<CountingReleaseServer::Request> CountingReleaseServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::uint64_t CountingReleaseServer::file_bytes_sent() const {
  std::lock_guard lock(mu_);
  std::uint64_t total = 0;
  for (const auto& s : sent_) total += s.bytes;
  return total;
}

std::uint64_t CountingReleaseServer::max_bytes_in_window(Clock::duration window) const {
  const auto log = sent();
  std::uint64_t best = 0, in_window = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    // Entries first..i form the window. Chunks at 0, 4 and 10 ms with a window of 10 ms: the third
    // drops the first, since a distance equal to the window is already outside. The window must be
    // longer than zero, so that the inner loop stops at entry i at the latest.
    in_window += log[i].bytes;
    while (log[i].at - log[first].at >= window) in_window -= log[first++].bytes;
    best = std::max(best, in_window);
  }
  return best;
}

std::uint64_t CountingReleaseServer::bytes_between(Clock::time_point from, Clock::time_point to) const {
  std::uint64_t total = 0;
  for (const auto& s : sent())
    if (s.at >= from && s.at < to) total += s.bytes;
  return total;
}

}  // namespace launcher::test
