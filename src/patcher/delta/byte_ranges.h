#pragma once
// HTTP range requests for delta updates: which ranges to ask for in which
// request, and reading a 206 answer (one part, or multipart/byteranges).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::patcher {

// Inclusive byte positions, as in the Range header.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

// Merges touching ranges (sorted input) and groups them into requests of at
// most `max_ranges` ranges each, in order.
std::vector<std::vector<ByteRange>> plan_range_requests(std::span<const ByteRange> needed, std::size_t max_ranges);

// "bytes=0-99,200-299"
std::string range_header_value(std::span<const ByteRange> ranges);

struct ContentRange {
  ByteRange range;
  std::optional<std::uint64_t> total;  // absent for "*"
  bool operator==(const ContentRange&) const = default;
};
// "bytes 0-99/1000" (unit and digits only; first <= last).
std::optional<ContentRange> parse_content_range(std::string_view value);

// The boundary of a "multipart/byteranges; boundary=..." content type
// (quoted or not); nullopt for any other type.
std::optional<std::string> byteranges_boundary(std::string_view content_type);

// The most an answer to one range request may carry: the bytes of its ranges
// and, for each range, room for its delimiter line and part headers (or for a
// small gap the server filled when it joined two ranges into one part).
// Anything longer is no honest answer and is read no further.
struct RangeAnswerLimits {
  std::uint64_t single_part = 0;  // body of a 206 with one Content-Range
  std::uint64_t multipart = 0;    // whole multipart/byteranges body
  std::size_t parts = 0;          // parts of a multipart body
};
// Room per requested range for its delimiter line and part headers (a real
// server sends about 100 bytes).
inline constexpr std::uint64_t kRangePartAllowance = 1024;
// Room for the preamble, the closing delimiter and the epilogue of a
// multipart body.
inline constexpr std::uint64_t kMultipartFrameAllowance = 4096;
// Bytes tolerated after the closing delimiter (a line break is usual).
inline constexpr std::uint64_t kMultipartEpilogueAllowance = 1024;
RangeAnswerLimits range_answer_limits(std::span<const ByteRange> ranges);

// Error text of an answer that goes past its limit of `limit` bytes.
std::string range_answer_too_long_text(std::uint64_t limit);

// Reads a multipart/byteranges body as it arrives. `on_part` gets each part's
// Content-Range before its bytes, `on_data` the bytes; either returning an
// error text stops the reading with it, and so does a body that goes past
// `max_bytes`, holds more than `max_parts` parts, a part too long for what
// is left of `max_bytes`, or more than kMultipartEpilogueAllowance bytes
// after the closing delimiter.
class ByteRangesReader {
 public:
  using PartFn = std::function<std::optional<std::string>(const ContentRange&)>;
  using DataFn = std::function<std::optional<std::string>(std::span<const std::byte>)>;
  ByteRangesReader(std::string boundary, PartFn on_part, DataFn on_data, std::size_t max_parts,
                   std::uint64_t max_bytes);

  std::optional<std::string> feed(std::span<const std::byte> data);
  // The closing delimiter was read.
  bool finished() const { return state_ == State::Done; }

 private:
  enum class State { Delimiter, AfterDelimiter, Headers, Body, Done };
  std::optional<std::string> headers_done();

  std::string delimiter_;  // "--" + boundary
  PartFn on_part_;
  DataFn on_data_;
  State state_ = State::Delimiter;
  std::string pending_;  // text of the current delimiter search or header block
  std::uint64_t body_left_ = 0;
  std::size_t max_parts_;
  std::uint64_t max_bytes_;
  std::size_t parts_ = 0;
  std::uint64_t read_ = 0;      // bytes read so far
  std::uint64_t epilogue_ = 0;  // of them after the closing delimiter
};

}  // namespace launcher::patcher
