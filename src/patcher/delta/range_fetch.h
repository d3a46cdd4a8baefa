#pragma once
// Fetching a few byte ranges of a small file (the leaves of a chunk tree)
// into memory: several ranges a request, one part or multipart/byteranges,
// or the whole file from a server that answers ranges with 200.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "patcher/delta/byte_ranges.h"

namespace launcher::patcher {

struct RangeFetch {
  const net::HttpClient* http = nullptr;
  std::string url;
  std::uint64_t file_length = 0;  // the file's length as the caller knows it
  std::size_t per_request = 64;   // ranges asked for in one request
  std::chrono::milliseconds stall_timeout{0};
  std::function<bool()> cancelled;
  // Every byte read from the network, whatever becomes of it.
  std::function<void(std::uint64_t)> count_wire;
};

struct RangeFetchError {
  std::string text;
  bool busy = false;  // 408, 429 or 5xx: asking again later may pass
  std::optional<std::chrono::seconds> retry_after{};
};

// A GET of `ranges` of `url`, with no limit on its whole time, only on a stall.
net::HttpRequest range_request(const std::string& url, std::span<const ByteRange> ranges,
                               std::chrono::milliseconds stall_timeout, const std::function<bool()>& cancelled);

// The bytes of each of `ranges` (sorted, not overlapping), in their order.
std::expected<std::vector<std::string>, RangeFetchError> fetch_ranges_to_memory(const RangeFetch& fetch,
                                                                                std::span<const ByteRange> ranges);

}  // namespace launcher::patcher
