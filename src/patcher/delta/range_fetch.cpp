/*
 * Fetches byte ranges in groups and returns their bytes in the order asked. Each round sends one
 * request for the next group; on_head classifies the answer as a whole file, multipart or a single
 * part, and on_chunk routes the body accordingly. What arrives gathers in parts, from which
 * cut_from copies each range once the answer has ended. The index next moves only over ranges
 * already held, while per shrinks when a server refuses or skips some. An empty list of ranges
 * returns an empty result without a request.
 */
#include "patcher/delta/range_fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "net/retry_after.h"
#include "patcher/context.h"
#include "patcher/retry.h"

namespace launcher::patcher {
namespace {

struct Part {
  std::uint64_t first = 0;
  std::uint64_t length = 0;  // as its Content-Range gives it
  // May stay shorter than length when an answer breaks off, so cut_from measures these bytes and
  // not the stated length.
  std::string bytes;
};

RangeFetchError fail(std::string text) { return RangeFetchError{std::move(text)}; }

// The bytes of `r` from what one answer brought, when it brought them whole.
std::optional<std::string> cut_from(const std::vector<Part>& parts, const ByteRange& r) {
  // One part may cover several neighbouring ranges, so the range need not start where the part
  // does. The last offset is inclusive: a part at 100 with 50 bytes serves a range ending at 149,
  // but not one ending at 150.
  for (const auto& p : parts)
    if (p.first <= r.first && p.first + p.bytes.size() > r.last)
      return p.bytes.substr(static_cast<std::size_t>(r.first - p.first), static_cast<std::size_t>(r.length()));
  return std::nullopt;
}

}  // namespace

net::HttpRequest range_request(const std::string& url, std::span<const ByteRange> ranges,
                               std::chrono::milliseconds stall_timeout, const std::function<bool()>& cancelled) {
  net::HttpRequest req;
  req.url = url;
  req.headers.emplace_back("Range", range_header_value(ranges));
  req.total_timeout = std::chrono::milliseconds(0);
  // A zero timeout leaves the request's own default in place.
  if (stall_timeout.count() > 0) req.stall_timeout = stall_timeout;
  req.cancelled = cancelled;
  return req;
}

std::expected<std::vector<std::string>, RangeFetchError> fetch_ranges_to_memory(const RangeFetch& f,
                                                                                std::span<const ByteRange> ranges) {
  std::vector<std::string> out(ranges.size());
  std::vector<bool> have(ranges.size(), false);
  std::size_t per = std::max<std::size_t>(f.per_request, 1);
  std::size_t next = 0;
  // Each answer brings at least one range or lowers the ranges a request.
  const std::size_t most_requests = 2 * ranges.size() + 16;
  std::size_t sent = 0;
  while (next < ranges.size()) {
    if (f.cancelled && f.cancelled()) return std::unexpected(fail(std::string(kCancelledMessage)));
    // Bounds the loop even if a server keeps forcing smaller groups: 10 ranges allow 36 requests.
    if (++sent > most_requests) return std::unexpected(fail("слишком много запросов диапазонов"));
    const auto group = ranges.subspan(next, std::min(per, ranges.size() - next));
    const net::HttpRequest req = range_request(f.url, group, f.stall_timeout, f.cancelled);

    const auto limits = range_answer_limits(group);
    std::vector<Part> parts;
    std::optional<std::string> whole;  // a 200: the whole file
    std::optional<ByteRangesReader> multipart;
    std::optional<RangeFetchError> error;
    bool too_many = false;
    auto on_part = [&](const ContentRange& cr) -> std::optional<std::string> {
      // A different total or an end past the known length means the mirror holds another file,
      // whose bytes must not be mixed in. The total is compared only when the header states one.
      if ((cr.total && *cr.total != f.file_length) || cr.range.last >= f.file_length)
        return fmt::format("сервер прислал диапазон {}-{} другого файла", cr.range.first, cr.range.last);
      parts.push_back({cr.range.first, cr.range.length(), {}});
      return std::nullopt;
    };
    auto on_data = [&](std::span<const std::byte> data) -> std::optional<std::string> {
      // The bytes held never exceed length, so the subtraction cannot wrap. With 90 of 100 bytes
      // held, a piece of 11 is refused.
      if (parts.empty() || data.size() > parts.back().length - parts.back().bytes.size())
        return std::string("сервер прислал больше байт, чем в диапазоне");
      parts.back().bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
      return std::nullopt;
    };
    auto on_head = [&](const net::HttpResponse& head) -> bool {
      if (head.status == 200) {
        if (head.content_length().value_or(0) > f.file_length) {
          error = fail(range_answer_too_long_text(f.file_length));
          return false;
        }
        whole.emplace();
        return true;
      }
      // Refusing a group may only mean it has too many ranges, so it is asked again at half the
      // size: 64, 32, 16 and so on. For a single range there is nothing left to halve, and 416
      // falls through to the error below.
      if (head.status == 416 && group.size() > 1) {
        too_many = true;
        return false;
      }
      if (head.status != 206) {
        error = RangeFetchError{fmt::format("HTTP {} на запрос диапазонов", head.status), busy_status(head.status),
                                net::retry_after_of(head)};
        return false;
      }
      // Offsets in Content-Range could not be matched to bytes of an encoded body.
      if (head.encoded()) {
        error = fail("сервер сжимает ответы на запросы диапазонов");
        return false;
      }
      if (auto boundary = byteranges_boundary(head.header("content-type").value_or(""))) {
        if (head.content_length().value_or(0) > limits.multipart) {
          error = fail(range_answer_too_long_text(limits.multipart));
          return false;
        }
        multipart.emplace(*boundary, on_part, on_data, limits.parts, limits.multipart);
        return true;
      }
      auto cr = parse_content_range(head.header("content-range").value_or(""));
      if (!cr) {
        error = fail("ответ 206 без Content-Range");
        return false;
      }
      if (cr->range.length() > limits.single_part || head.content_length().value_or(0) > limits.single_part) {
        error = fail(range_answer_too_long_text(limits.single_part));
        return false;
      }
      if (auto err = on_part(*cr)) {
        error = fail(*err);
        return false;
      }
      return true;
    };
    auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
      if (f.count_wire) f.count_wire(chunk.size());
      if (whole) {
        // Checked before appending, so whole never grows past file_length and the subtraction
        // stays in range.
        if (chunk.size() > f.file_length - whole->size()) return range_answer_too_long_text(f.file_length);
        whole->append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return std::nullopt;
      }
      if (multipart) return multipart->feed(chunk);
      return on_data(chunk);
    };
    auto res = f.http->send_streamed(req, on_head, on_chunk);
    // The reasons noted by on_head come before res, because stopping an answer on purpose must not
    // be reported as a plain transfer failure, and error also carries busy and retry_after.
    if (too_many) {
      per = std::max<std::size_t>(group.size() / 2, 1);
      continue;
    }
    if (error) return std::unexpected(*error);
    if (!res) return std::unexpected(fail(res.error()));
    if (whole) {
      // Every range still wanted is in it.
      parts.assign(1, Part{0, whole->size(), std::move(*whole)});
      for (std::size_t i = next; i < ranges.size(); ++i) {
        auto bytes = cut_from(parts, ranges[i]);
        if (!bytes) return std::unexpected(fail("ответ на запрос диапазонов оборвался"));
        out[i] = std::move(*bytes);
        have[i] = true;
      }
      next = ranges.size();
      break;
    }
    if (multipart && !multipart->finished()) return std::unexpected(fail("ответ на запрос диапазонов оборвался"));
    // Ranges behind a gap are kept too. If 0, 1 and 3 of four arrive, next stops at 2; once 2 has
    // been fetched alone, the loop below steps over 3 without asking again.
    for (std::size_t i = next; i < next + group.size(); ++i) {
      if (auto bytes = cut_from(parts, ranges[i])) {
        out[i] = std::move(*bytes);
        have[i] = true;
      }
    }
    const std::size_t before = next;
    while (next < ranges.size() && have[next]) ++next;
    // The group's first range must have arrived, or next would stand still and the same request
    // would repeat.
    if (next == before) return std::unexpected(fail("ответ на запрос диапазонов не содержал ни одного из них"));
    // A server that answered some ranges only is asked one at a time.
    if (next < before + group.size()) per = 1;
  }
  return out;
}

}  // namespace launcher::patcher
